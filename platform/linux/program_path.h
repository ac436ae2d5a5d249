#pragma once

#include <string_view>

#include "platform/program_path.h"

namespace platform::linux_ {

// A program path given as the file system's bytes.
ProgramPath programPathFromBytes(std::string_view bytes);

} // namespace platform::linux_
