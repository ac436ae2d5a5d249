#pragma once

#include <cstddef>

namespace toolkit {

// The program's icon, its MAINICON: the bytes of an image file that the program links in and hands
// over before the application object is made, which takes it for every window. A backend whose
// system keeps icons as resources of the executable (Windows) loads MAINICON from there instead.
struct ProgramIcon
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

void setProgramIcon(ProgramIcon icon);
ProgramIcon programIcon();

} // namespace toolkit
