#pragma once

#include <string>
#include <string_view>

namespace platform {

// The characters after which a path's folder part ends: "/" on Linux, "\" and ":" on Windows.
std::u16string_view folderSeparators();

// folder, the system's separator unless folder ends in one already, then name.
std::u16string joinPath(std::u16string_view folder, std::u16string_view name);

} // namespace platform
