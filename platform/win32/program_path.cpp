#include "platform/program_path.h"

#include "platform/win32/module_path.h"

namespace platform {

// A UTF-16 path names its folder exactly.
ProgramPath programPath()
{
    return { win32::moduleFileName(nullptr), true };
}

} // namespace platform
