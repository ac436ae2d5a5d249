// The code page on Linux: the codeset of the user's locale, taken at start, and iconv's conversion
// into it.
#include <doctest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "platform/code_page.h"
#include "platform/text_file.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/hex.h"
#include "support/portable_temp_folder.h"

using testsupport::hex;
using testsupport::readBytes;
using testsupport::TempFolder;

namespace {

// "本次纪录耗时共：00:01:02" in GBK, from the code page's table: the bytes the log line must have.
const std::string kGbkLine = "\xb1\xbe\xb4\xce\xbc\xcd\xc2\xbc\xba\xc4\xca\xb1\xb9\xb2\xa3\xba"
                             "00:01:02";
const std::u16string kLine = u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A00:01:02";

// Locale variables changed for a case, then put back and the code page taken again, so a failed
// check cannot leave GBK to the cases after it.
struct LocaleChange
{
    struct Recapture
    {
        ~Recapture() { platform::captureAnsiCodePage(); }
    };
    // Put back before the code page is taken again: members end in reverse order.
    Recapture recapture;
    EnvironmentChange environment;
};

} // namespace

TEST_CASE("the code page is UTF-8 until it is captured")
{
    // Runs first: nothing in this process has captured a code page yet.
    CHECK(platform::ansiCodePage() == "UTF-8");
}

TEST_CASE("a text converts to the codeset named, what it lacks as ?")
{
    struct Case
    {
        std::string name;
        std::u16string text;
        std::string codeset;
        std::string bytes;
    };
    const Case cases[] = {
        { "GBK line for 00:01:02", kLine, "GBK", kGbkLine },
        { "CP936 is the same", kLine, "CP936", kGbkLine },
        { "UTF-8 as it is", u"\u672C:", "UTF-8", "\xE6\x9C\xAC:" },
        { "ASCII lacks CJK: one ? each", u"\u672C\u6B21a:1", "ANSI_X3.4-1968", "??a:1" },
        { "surrogate pair is one character", u"x\U0001F600y", "GBK", "x?y" },
        { "GB18030 has every character", u"\U0001F600", "GB18030", "\x94\x39\xfc\x36" },
        { "unpaired surrogate",
            u"\xD800"
            u"1",
            "GBK", "?1" },
        { "Latin-1 keeps what it has", u"\u00E9\u672C\u00FC", "ISO-8859-1", "\xE9?\xFC" },
        { "CP1252 euro", u"\u20AC", "CP1252", "\x80" },
        { "output four times the input", std::u16string(100, u'a'), "UTF-32LE",
            [] {
                std::string bytes;
                for (int i = 0; i < 100; ++i)
                    bytes += std::string("a\0\0\0", 4);
                return bytes;
            }() },
        { "unknown codeset gives UTF-8", u"\u672C", "NO-SUCH-CODESET", "\xE6\x9C\xAC" },
        { "empty text", u"", "GBK", "" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(hex(platform::toCodePage(c.text, c.codeset)) == hex(c.bytes));
    }
}

TEST_CASE("the capture takes the locale's codeset, and the plain C locale as UTF-8")
{
    struct Case
    {
        std::string locale;
        const char* codeset;
    };
    const Case cases[] = {
        { "C", "UTF-8" },
        { "POSIX", "UTF-8" },
        { "xx_XX.NOTHING", "UTF-8" }, // an unknown locale leaves C
        { "C.UTF-8", "UTF-8" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.locale);
        LocaleChange change;
        change.environment.set("LC_ALL", c.locale);
        platform::captureAnsiCodePage();
        CHECK(platform::ansiCodePage() == c.codeset);
    }
}

TEST_CASE("under a GBK locale the log line has the listed 26 bytes")
{
    TempFolder locales;
    const std::string command
        = "localedef -i zh_CN -f GBK '" + (locales.path() / "zh_CN.GBK").string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    REQUIRE_MESSAGE(std::filesystem::is_directory(locales.path() / "zh_CN.GBK"),
        "localedef cannot build zh_CN.GBK here (status " << status << "; the package locales has it)");

    TempFolder folder;
    const std::u16string log = folder.file(u"\u8BB0\u5F55.txt").u16string();
    std::string captured;
    {
        LocaleChange change;
        change.environment.set("LOCPATH", locales.path().string());
        change.environment.set("LC_ALL", "zh_CN.GBK");
        platform::captureAnsiCodePage();
        captured = platform::ansiCodePage();
        platform::TextFile file;
        REQUIRE(file.prepare(log) == platform::IoResult {});
        REQUIRE(file.create() == platform::IoResult {});
        REQUIRE(file.writeLine(kLine) == platform::IoResult {});
        REQUIRE(file.close() == platform::IoResult {});
    }
    CHECK(captured == "GBK");
    CHECK(hex(readBytes(log).value_or("")) == hex(kGbkLine + "\r\n"));
    CHECK(platform::ansiCodePage() == "UTF-8");
}
