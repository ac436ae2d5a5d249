#include "platform/code_address.h"

#include <windows.h>

#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/win32/module_path.h"

namespace platform {
namespace {

std::u16string leafName(const std::u16string& path)
{
    return std::u16string(leafAfterLast(path, folderSeparators()));
}

} // namespace

CodePlace describeCodeAddress(const void* address)
{
    HMODULE module = nullptr;
    // Without a reference of its own: the module is named, not kept loaded.
    if (address
        && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        const std::u16string path = win32::moduleFileName(module);
        // A module's handle is its load address.
        if (!path.empty())
            return { leafName(path),
                reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module) };
    }
    return { leafName(programPath().path), 0 };
}

} // namespace platform
