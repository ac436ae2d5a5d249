#include "platform/system_code_page.h"

#include <charconv>
#include <climits>

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform::os {

std::string ansiCodePage()
{
    return std::to_string(GetACP());
}

std::optional<std::string> convert(std::u16string_view text, const std::string& codePage)
{
    unsigned number = 0;
    const char* end = codePage.data() + codePage.size();
    const auto [stop, error] = std::from_chars(codePage.data(), end, number);
    if (error != std::errc() || stop != end || number == 0 || number > 0xFFFF || !IsValidCodePage(number)
        || text.size() > INT_MAX)
        return std::nullopt;
    const std::wstring wide = win32::toWide(text);
    const int wideLength = static_cast<int>(wide.size());
    // No flags and no default character of our own: what the code page lacks becomes the system's
    // default character, or its best fit.
    const int length = WideCharToMultiByte(number, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(number, 0, wide.data(), wideLength, bytes.data(), length, nullptr, nullptr) != length)
        return std::nullopt;
    return bytes;
}

} // namespace platform::os
