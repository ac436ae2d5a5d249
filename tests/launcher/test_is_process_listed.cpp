#include <doctest.h>

#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.h"
#include "platform/utf.h"
#include "support/doctest_text.h"

namespace {

std::vector<std::u16string> crowdWith(const std::u16string& match, int at, int size)
{
    std::vector<std::u16string> list;
    for (int i = 0; i < size; ++i)
        list.push_back(u"proc" + platform::toUtf16(std::to_string(i)) + u".exe");
    if (at >= 0)
        list[static_cast<std::size_t>(at)] = match;
    return list;
}

} // namespace

TEST_CASE("IsProcessListed")
{
    struct Case
    {
        std::string_view name;
        std::u16string process;
        std::vector<std::u16string> entries;
        bool listed;
    };
    const std::u16string bs5 = u"bs5_.exe";
    const std::u16string long260 = std::u16string(252, u'n') + bs5;
    const Case cases[] = {
        { "same text", bs5, { u"bs5_.exe" }, true },
        { "entry in capitals", bs5, { u"BS5_.EXE" }, true },
        { "entry in mixed case", bs5, { u"Bs5_.Exe" }, true },
        { "name in capitals", u"BS5_.EXE", { u"bs5_.exe" }, true },
        { "leaf after backslash", bs5, { u"C:\\Games\\bs5_.exe" }, true },
        { "leaf after colon", bs5, { u"D:bs5_.exe" }, true },
        { "leaf in capitals", bs5, { u"C:\\GAMES\\BS5_.EXE" }, true },
        { "only the last separator counts", bs5, { u"C:\\bs5_.exe\\run.exe" }, false },
        { "forward slash is no separator", bs5, { u"C:/Games/bs5_.exe" }, false },
        { "forward slash alone", bs5, { u"Games/bs5_.exe" }, false },
        { "whole name when the leaf differs", u"C:\\Games\\bs5_.exe", { u"c:\\games\\BS5_.EXE" }, true },
        { "separator in name only", u"C:\\bs5_.exe", { u"bs5_.exe" }, false },
        { "extension appended", bs5, { u"bs5_.exe.lnk" }, false },
        { "letter in front", bs5, { u"xbs5_.exe" }, false },
        { "underscore missing", bs5, { u"bs5.exe" }, false },
        { "trailing blank", bs5, { u"bs5_.exe " }, false },
        { "leading blank", bs5, { u" bs5_.exe" }, false },
        { "entry is a prefix of the name", bs5, { u"bs5_.ex" }, false },
        { "empty entry", bs5, { u"" }, false },
        { "empty list", bs5, {}, false },
        { "match first of many", bs5, crowdWith(u"BS5_.exe", 0, 500), true },
        { "match in the middle", bs5, crowdWith(u"C:\\bs5_.exe", 250, 500), true },
        { "match last of many", bs5, crowdWith(u"bs5_.EXE", 499, 500), true },
        { "no match among many", bs5, crowdWith({}, -1, 500), false },
        { "several matches", bs5, { u"bs5_.exe", u"a.exe", u"BS5_.EXE", u"b.exe" }, true },

        { "260 units equal", long260, { std::u16string(252, u'N') + u"BS5_.EXE" }, true },
        { "260 units against 261", long260, { long260 + u"n" }, false },
        { "leaf of a 260-unit entry", bs5, { u"C:\\" + std::u16string(249, u'd') + u"\\bs5_.exe" }, true },

        // Only a to z fold: neither Unicode case mapping nor a bit trick that also pairs other code units.
        { "non-ASCII letter differs by case", u"\u00c9.exe", { u"\u00e9.exe" }, false },
        { "non-ASCII letter equal, ASCII folded", u"\u00e9.exe", { u"\u00e9.EXE" }, true },
        { "long s is not s", bs5, { u"b\u017f5_.exe" }, false },
        { "backtick is not at sign", u"@.exe", { u"`.exe" }, false },
        { "DEL is not underscore", bs5, { u"bs5\x7f.exe" }, false },
        { "brace is not bracket", u"[.exe", { u"{.exe" }, false },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        CHECK(launcher::IsProcessListed(c.process, c.entries) == c.listed);
    }
}
