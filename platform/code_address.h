#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct CodePlace
{
    std::u16string moduleFileName; // without folder
    std::uintptr_t offset = 0;     // from the module's load address
};

// The module that holds `address` and the address's place in it; the program's own file name and
// offset 0 when the address is unknown.
CodePlace describeCodeAddress(const void* address);

} // namespace platform
