// The ANSI code page as the program takes it at start, and the log line in it. Built twice: run under
// C.UTF-8 (code page 1252) and under zh_CN.UTF-8 (936), STOPWATCH_EXPECTED_ACP naming which.
#include <doctest.h>

#include <cstdlib>
#include <string>

#include <windows.h>

#include "platform/code_page.h"
#include "platform/text_file.h"
#include "support/doctest_text.h"
#include "support/hex.h"

#include "win32_test_support.h"

using testsupport::hex;

namespace {

// "本次纪录耗时共：00:01:02" with its CR LF, in each code page, from the code pages' tables.
const std::string kGbkLine = "\xb1\xbe\xb4\xce\xbc\xcd\xc2\xbc\xba\xc4\xca\xb1\xb9\xb2\xa3\xba"
                             "00:01:02\r\n";
// 1252 lacks the Chinese characters (the system's "?"); the full-width colon has a best fit, ":".
const std::string kWindows1252Line = "???????:00:01:02\r\n";
const std::u16string kLine = u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A00:01:02";

std::string expectedCodePage()
{
    const char* value = std::getenv("STOPWATCH_EXPECTED_ACP");
    REQUIRE_MESSAGE(value != nullptr, "STOPWATCH_EXPECTED_ACP names the code page of the run");
    return value;
}

} // namespace

TEST_CASE("the code page is the system's ANSI code page, taken at start")
{
    CHECK(platform::ansiCodePage() == "UTF-8");
    platform::captureAnsiCodePage();
    CHECK(platform::ansiCodePage() == expectedCodePage());
    CHECK(platform::ansiCodePage() == std::to_string(GetACP()));
}

TEST_CASE("a log line is written in the code page taken at start")
{
    platform::captureAnsiCodePage();
    const std::string codePage = expectedCodePage();
    REQUIRE((codePage == "936" || codePage == "1252"));
    TempFolder folder;
    const std::wstring log = folder.file(L"\u8BB0\u5F55.txt");
    platform::TextFile file;
    REQUIRE(file.prepare(u16(log)) == platform::IoResult {});
    REQUIRE(file.create() == platform::IoResult {});
    REQUIRE(file.writeLine(kLine) == platform::IoResult {});
    REQUIRE(file.close() == platform::IoResult {});
    CHECK(hex(readBytes(log).value_or("")) == hex(codePage == "936" ? kGbkLine : kWindows1252Line));
}

TEST_CASE("a text converts to the code page named, whatever the system's")
{
    const std::u16string line = kLine;
    struct Case
    {
        std::string codePage;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        { "936", line, kGbkLine.substr(0, kGbkLine.size() - 2) },
        { "1252", line, kWindows1252Line.substr(0, kWindows1252Line.size() - 2) },
        { "1252", u"\u00C0\u00E9\u20AC", "\xC0\xE9\x80" },
        { "UTF-8", u"\u672C:", "\xE6\x9C\xAC:" },
        { "65001", u"\u672C", "\xE6\x9C\xAC" },
        // A code page the system does not know, or no code page at all: UTF-8.
        { "99999", u"\u672C", "\xE6\x9C\xAC" },
        { "GBK", u"\u672C", "\xE6\x9C\xAC" },
        { "", u"\u672C", "\xE6\x9C\xAC" },
        { "936", u"", "" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.codePage);
        CAPTURE(c.text);
        CHECK(hex(platform::toCodePage(c.text, c.codePage)) == hex(c.bytes));
    }
}
