#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

namespace platform::win32 {

// The full path of a module's file (nullptr: the program's), in a buffer that starts at
// initialCapacity code units and grows until the path fits; empty when the system gives none.
std::u16string moduleFileName(HMODULE module, std::size_t initialCapacity = MAX_PATH);

} // namespace platform::win32
