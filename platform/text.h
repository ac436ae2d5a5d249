#pragma once

#include <string>
#include <string_view>

namespace platform {

// Only the 26 ASCII letters fold; every other code unit, letters outside ASCII included, is kept.
char16_t asciiUpper(char16_t c);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// The text after the last of the separators; the whole text when it holds none.
std::u16string_view leafAfterLast(std::u16string_view text, std::u16string_view separators);

// Every character in lower case by the system's Unicode case mapping.
std::u16string lowerCase(std::u16string_view text);

} // namespace platform
