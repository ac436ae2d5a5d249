#pragma once

#include <string>
#include <string_view>

namespace platform {

// Takes the codeset of the user's locale as the ANSI code page. Call once at start, before the
// application object exists: later Qt versions switch a non-UTF-8 locale to UTF-8 when it is made.
void captureAnsiCodePage();
// The codeset captured; UTF-8 before any capture. The plain C/POSIX locale (ASCII) counts as UTF-8,
// since ASCII would turn every Chinese character of a log line into "?".
std::string ansiCodePage();
// text in the iconv codeset named; each character the codeset lacks becomes one "?". Never fails: a
// codeset iconv does not know gives UTF-8. No byte-order mark.
std::string toCodePage(std::u16string_view text, const std::string& codeset);

} // namespace platform
