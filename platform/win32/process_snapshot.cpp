#include "platform/process_snapshot.h"
#include "platform/win32/process_snapshot.h"

#include <algorithm>

#include "platform/win32/wide.h"

namespace platform {

// dwSize tells Toolhelp which layout the caller has: 556 bytes in 32-bit programs, 568 in 64-bit ones.
static_assert(sizeof(PROCESSENTRY32W) == (sizeof(void*) == 8 ? 568 : 556), "PROCESSENTRY32W has another layout");
static_assert(sizeof(PROCESSENTRY32W::szExeFile) / sizeof(wchar_t) == kProcessNameLimit);

std::vector<std::u16string> win32::processEntryNames(const Toolhelp& toolhelp)
{
    std::vector<std::u16string> names;
    const HANDLE snapshot = toolhelp.createSnapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = toolhelp.first(snapshot, &entry); more; more = toolhelp.next(snapshot, &entry)) {
        // A name that fills the whole field has no NUL.
        const wchar_t* name = entry.szExeFile;
        const std::size_t length = std::find(name, name + kProcessNameLimit, L'\0') - name;
        names.push_back(win32::fromWide(std::wstring_view(name, length)));
    }
    toolhelp.close(snapshot);
    return names;
}

std::vector<std::u16string> processEntryNames()
{
    return win32::processEntryNames(win32::Toolhelp {});
}

} // namespace platform
