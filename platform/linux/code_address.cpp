#include "platform/code_address.h"

#include <dlfcn.h>
#include <link.h>

#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/utf.h"

namespace platform {
namespace {

// The load address of the main program: the first object the dynamic linker lists.
const void* mainProgramBase()
{
    const void* base = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            *static_cast<const void**>(data) = reinterpret_cast<const void*>(info->dlpi_addr);
            return 1;
        },
        &base);
    return base;
}

std::u16string leafName(const std::u16string& path)
{
    return std::u16string(leafAfterLast(path, folderSeparators()));
}

} // namespace

CodePlace describeCodeAddress(const void* address)
{
    Dl_info info {};
    if (address && dladdr(address, &info) != 0 && info.dli_fname && info.dli_fbase) {
        std::u16string module = toUtf16(info.dli_fname);
        // The main program is reported by the name it was started under; name its real file instead.
        if (info.dli_fbase == mainProgramBase())
            module = programPath().path;
        return { leafName(module),
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) };
    }
    return { leafName(programPath().path), 0 };
}

} // namespace platform
