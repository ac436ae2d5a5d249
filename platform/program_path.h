#pragma once

#include <string>

namespace platform {

// The real path of the running executable (through a symlink: its target), decoded as UTF-8.
std::u16string programPath();
// The same path as the file system's bytes.
std::string programPathBytes();

} // namespace platform
