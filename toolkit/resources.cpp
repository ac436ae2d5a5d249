#include "toolkit/resources.h"

namespace toolkit {
namespace {

ProgramIcon& icon()
{
    static ProgramIcon programs;
    return programs;
}

} // namespace

void setProgramIcon(ProgramIcon programIcon)
{
    icon() = programIcon;
}

ProgramIcon programIcon()
{
    return icon();
}

} // namespace toolkit
