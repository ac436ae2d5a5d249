#pragma once

#include <string>

namespace platform {

struct ProgramPath
{
    // The full path of the running program's file; through a symbolic link, the target's.
    std::u16string path;
    // False when path does not name the program's folder exactly (on Linux: the folder's bytes are
    // not UTF-8, so their decoded form names another folder): nothing beside the program can be
    // reached through it.
    bool folderExact = true;
};

ProgramPath programPath();

} // namespace platform
