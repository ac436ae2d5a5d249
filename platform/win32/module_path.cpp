#include "platform/win32/module_path.h"

#include <algorithm>

#include "platform/win32/wide.h"

namespace platform::win32 {

// Beyond this even a path of the long-path namespace cannot go.
constexpr std::size_t kLongestPath = 32768;

std::u16string moduleFileName(HMODULE module, std::size_t initialCapacity)
{
    std::wstring buffer(std::clamp<std::size_t>(initialCapacity, 1, kLongestPath), L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A path that does not fit comes back cut to the buffer, its length the buffer's.
        if (length < buffer.size() || buffer.size() >= kLongestPath)
            return fromWide(std::wstring_view(buffer.data(), std::min<std::size_t>(length, buffer.size())));
        buffer.resize(std::min(buffer.size() * 2, kLongestPath));
    }
}

} // namespace platform::win32
