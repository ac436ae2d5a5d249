#include "platform/text.h"

#include <algorithm>

namespace platform {

char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) { return asciiUpper(x) == asciiUpper(y); });
}

std::u16string_view leafAfterLast(std::u16string_view text, std::u16string_view separators)
{
    const std::size_t last = text.find_last_of(separators);
    return last == std::u16string_view::npos ? text : text.substr(last + 1);
}

} // namespace platform
