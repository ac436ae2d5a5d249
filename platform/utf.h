#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 bytes to UTF-16; every byte that is not part of a well-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);

} // namespace platform
