#include "platform/text.h"

#include <climits>

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

// LCMapStringEx with the invariant locale rather than CharLowerBuffW, which folds by the user's
// language: the same text lowers alike on every machine, as Linux's C.UTF-8 mapping does, and
// surrogate pairs are mapped as the characters they form.
std::u16string lowerCase(std::u16string_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return std::u16string(text);
    const std::wstring source = win32::toWide(text);
    const int sourceLength = static_cast<int>(source.size());
    const int length = LCMapStringEx(
        LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, source.data(), sourceLength, nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0)
        return std::u16string(text);
    std::wstring lowered(static_cast<std::size_t>(length), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, source.data(), sourceLength, lowered.data(), length,
            nullptr, nullptr, 0)
        != length)
        return std::u16string(text);
    return win32::fromWide(lowered);
}

} // namespace platform
