#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 bytes to UTF-16; every byte that is not part of a well-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// False for a NUL (it would cut a path short) and for an unpaired surrogate (it has no UTF-8 form,
// and no file can be named with it on every file system), so no file step takes such a path.
bool isRepresentablePath(std::u16string_view path);

} // namespace platform
