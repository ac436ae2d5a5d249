#pragma once

#include <string>
#include <string_view>

namespace platform {

// Takes the system's ANSI code page (on Linux: the codeset of the user's locale). Call once at
// start, before the window toolkit starts: a later Qt switches a non-UTF-8 locale to UTF-8 then.
void captureAnsiCodePage();
// The code page captured, by name; UTF-8 before any capture.
std::string ansiCodePage();
// text in the code page named; what the code page lacks becomes the system's default character
// ("?"). Never fails: a code page the system does not know gives UTF-8. No byte-order mark.
std::string toCodePage(std::u16string_view text, const std::string& codePage);

} // namespace platform
