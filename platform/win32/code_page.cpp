#include "platform/code_page.h"

#include <charconv>
#include <climits>

#include <windows.h>

#include "platform/utf.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr const char* kUtf8 = "UTF-8";

std::string& capturedCodePage()
{
    static std::string name = kUtf8;
    return name;
}

// The code page a name gives: its number, when the system knows it; UTF-8 for anything else.
UINT codePageNumber(const std::string& name)
{
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, number);
    if (error != std::errc() || stop != end || number == 0 || number > 0xFFFF || !IsValidCodePage(number))
        return CP_UTF8;
    return number;
}

} // namespace

void captureAnsiCodePage()
{
    capturedCodePage() = std::to_string(GetACP());
}

std::string ansiCodePage()
{
    return capturedCodePage();
}

std::string toCodePage(std::u16string_view text, const std::string& codePage)
{
    const UINT number = codePageNumber(codePage);
    // Our own conversion for UTF-8: an unpaired surrogate becomes U+FFFD exactly as on Linux.
    if (text.empty() || number == CP_UTF8 || text.size() > INT_MAX)
        return toUtf8(text);
    const std::wstring wide = win32::toWide(text);
    const int wideLength = static_cast<int>(wide.size());
    // No flags and no default character of our own: what the code page lacks becomes the system's
    // default character, or its best fit.
    const int length = WideCharToMultiByte(number, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return toUtf8(text);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(number, 0, wide.data(), wideLength, bytes.data(), length, nullptr, nullptr) != length)
        return toUtf8(text);
    return bytes;
}

} // namespace platform
