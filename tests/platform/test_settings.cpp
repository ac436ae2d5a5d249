// The setting file's text on every system: how the value is read out of it, and what a file that
// cannot serve says. Whose it is, is each system's own (tests/platform/linux, tests/platform/win32).
#include <doctest.h>

#include <string>

#include "platform/settings.h"
#include "support/doctest_text.h"
#include "support/portable_temp_folder.h"

using testsupport::TempFolder;
using testsupport::writeBytes;

namespace {

struct SettingFile
{
    TempFolder folder;
    const std::u16string path = folder.file(u"stopwatch.ini").u16string();

    platform::IniValue read(std::u16string_view group = u"database", std::u16string_view key = u"ConnectionString")
    {
        return platform::readIniValue(path, group, key);
    }
};

} // namespace

TEST_CASE_FIXTURE(SettingFile, "the value is read as QSettings writes it, and a malformed line names itself")
{
    const std::string cs = "Provider=MSDASQL.1;Password=pw;Persist Security Info=True;User ID=root;Data Source=zuror8";
    struct Case
    {
        std::string name;
        std::string content;
        std::optional<std::u16string> value;
        std::u16string problem; // after "The setting file <path> "
    };
    const Case cases[] = {
        { "quoted, as QSettings writes it", "[database]\nConnectionString=\"" + cs + "\"\n", platform::toUtf16(cs),
            u"" },
        { "unquoted", "[database]\nConnectionString=" + cs + "\n", platform::toUtf16(cs), u"" },
        { "escaped quote and backslash", "[database]\nConnectionString=\"Password=a\\\"b\\\\c;Data Source=d\"\n",
            u"Password=a\"b\\c;Data Source=d", u"" },
        { "escaped backslash before the closing quote", "[database]\nConnectionString=\"Data Source=d\\\\\"\n",
            u"Data Source=d\\", u"" },
        { "spaces around =, CR LF, BOM, comments",
            "\xEF\xBB\xBF; note\r\n[database]\r\n# another\r\nConnectionString = \"Data Source=d\" ; why\r\n",
            u"Data Source=d", u"" },
        { "UTF-8 value", "[database]\nConnectionString=\"Data Source=\xE7\xA7\x92\"\n", u"Data Source=\u79D2", u"" },
        { "the last of the key counts",
            "[database]\nConnectionString=\"Data Source=a\"\nConnectionString=\"Data Source=b\"\n", u"Data Source=b",
            u"" },
        { "key in another group", "[General]\nConnectionString=\"Data Source=a\"\n[database]\nOther=1\n", std::nullopt,
            u"" },
        { "key name is case-sensitive", "[database]\nconnectionstring=\"Data Source=a\"\n", std::nullopt, u"" },
        { "empty file", "", std::nullopt, u"" },
        { "no closing quote", "[database]\nConnectionString=\"Data Source=d\n", std::nullopt,
            u"has unbalanced quotes in ConnectionString (line 2)" },
        { "closing quote escaped away", "\n[database]\nConnectionString=\"Data Source=d\\\"\n", std::nullopt,
            u"has unbalanced quotes in ConnectionString (line 3)" },
        { "no opening quote", "[database]\nConnectionString=Data Source=d\"\n", std::nullopt,
            u"has unbalanced quotes in ConnectionString (line 2)" },
        { "stray quote after the value", "[database]\nConnectionString=\"Data Source=d\"\"\n", std::nullopt,
            u"has unbalanced quotes in ConnectionString (line 2)" },
        { "text after the quotes", "[database]\nConnectionString=\"a\" b\n", std::nullopt,
            u"has text after the quoted ConnectionString (line 2)" },
        { "not UTF-8", "[database]\nConnectionString=\"Data Source=\xFF\"\n", std::nullopt, u"is not UTF-8 text" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        writeBytes(path, c.content);
        const platform::IniValue value = read();
        CHECK(value.fileExists);
        CHECK(value.problem == (c.problem.empty() ? u"" : u"The setting file " + path + u" " + c.problem));
        CHECK(value.value == c.value);
    }
}

// The reader serves any group and key: the program's own are only its caller's choice.
TEST_CASE_FIXTURE(SettingFile, "any group and key can be read")
{
    writeBytes(path, "[a]\nk=\"1\"\n[b]\nk=\"2\"\nK=3\nKey=\"open\n");
    CHECK(read(u"b", u"k").value == u"2");
    CHECK(read(u"a", u"k").value == u"1");
    CHECK(read(u"b", u"K").value == u"3");
    CHECK(!read(u"c", u"k").value);
    CHECK(read(u"b", u"Key").problem == u"The setting file " + path + u" has unbalanced quotes in Key (line 6)");
}

TEST_CASE_FIXTURE(SettingFile, "a setting file that is absent or cannot serve says so, naming the file")
{
    SUBCASE("absent, and its folder too")
    {
        for (const std::u16string& absent : { path, folder.file(u"none").u16string() + u"/stopwatch.ini" }) {
            const platform::IniValue value = platform::readIniValue(absent, u"database", u"ConnectionString");
            CHECK(!value.fileExists);
            CHECK(value.problem == u"");
            CHECK(!value.value);
        }
    }
    SUBCASE("a folder")
    {
        std::filesystem::create_directory(path);
        const platform::IniValue value = read();
        CHECK(value.fileExists);
        CHECK(value.problem == u"The setting file " + path + u" cannot be read: it is not a regular file");
    }
    SUBCASE("larger than a setting file")
    {
        writeBytes(path, "[database]\nConnectionString=\"Data Source=d\"\n" + std::string(1 << 20, ';'));
        const platform::IniValue value = read();
        CHECK(value.problem == u"The setting file " + path + u" cannot be read: it is too large for a setting file");
        CHECK(!value.value);
    }
}
