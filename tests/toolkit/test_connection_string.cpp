#include <doctest.h>

#include <string>
#include <string_view>

#include "support/doctest_text.h"
#include "toolkit/connection_string.h"

TEST_CASE("UserIdFromConnectionString")
{
    struct Case
    {
        std::string name;
        std::u16string connectionString;
        std::u16string expected;
    };
    const Case cases[] = {
        { "lower case key", u"user id=alice;Data Source=x", u"alice" },
        { "mixed case key, value kept as is", u"Data Source=x;uSeR iD=BoB;", u"BoB" },
        { "no User ID pair", u"Provider=MSDASQL.1;Data Source=zuror8", u"" },
        { "last pair, no ; after it", u"Data Source=zuror8;User ID=root", u"" },
        { "empty value", u"User ID=;Data Source=x", u"" },
        { "first occurrence counts", u"User ID=a;User ID=b;", u"a" },
        { "two spaces do not match", u"User  ID=root;", u"" },
        { "space before = does not match", u"User ID =root;", u"" },
        { "found inside a longer key", u"MyUser ID=sam;", u"sam" },
        { "value keeps spaces and =", u"User ID= a=b ;", u" a=b " },
        { "dotless i is not ASCII", u"User \u0131D=root;", u"" },
        { "non-ASCII value", u"User ID=\u7528\u6237;", u"\u7528\u6237" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(UserIdFromConnectionString(c.connectionString) == c.expected);
    }
}

TEST_CASE("parseConnectionString")
{
    struct Case
    {
        std::string name;
        std::u16string connectionString;
        std::u16string dataSource;
        std::u16string password;
        std::u16string problem;
    };
    const std::u16string file = u"The connection setting in /cfg/stopwatch.ini";
    const Case cases[] = {
        { "password split at its first =", u"Provider=MSDASQL.1;Password=a=b;c;Data Source=db", u"db", u"a=b", u"" },
        { "keys in any case", u"PROVIDER=MSDASQL;data source=d;PASSWORD=P", u"d", u"P", u"" },
        { "no provider is fine", u"Data Source=d", u"d", u"", u"" },
        { "pieces without = ignored", u"junk;;Data Source=d;", u"d", u"", u"" },
        { "other keys ignored", u"Initial Catalog=x;DSN=y;Database=/z;Data Source=d", u"d", u"", u"" },
        { "first of a key counts", u"Data Source=a;Data Source=b;Password=1;Password=2", u"a", u"1", u"" },
        { "keys are not trimmed", u" Data Source=d", u"", u"", file + u" names no Data Source" },
        { "empty text", u"", u"", u"", file + u" names no Data Source" },
        { "empty Data Source", u"Provider=MSDASQL.1;Data Source=", u"", u"", file + u" has an empty Data Source" },
        { "another provider", u"Provider=SQLOLEDB.1;Data Source=d", u"", u"",
            file + u" names the provider SQLOLEDB.1; only MSDASQL.1 (ODBC) is supported" },
        { "empty provider", u"Provider=;Data Source=d", u"", u"",
            file + u" names the provider ; only MSDASQL.1 (ODBC) is supported" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const ConnectionSetting setting = parseConnectionString(c.connectionString, u"/cfg/stopwatch.ini");
        CHECK(setting.problem == c.problem);
        CHECK(setting.dataSource == c.dataSource);
        CHECK(setting.password == c.password);
    }
    CHECK(parseConnectionString(u"Data Source=").problem == u"The connection setting has an empty Data Source");
}

TEST_CASE("choosePassword")
{
    struct Case
    {
        std::string name;
        std::u16string typed;
        std::u16string settingPassword;
        std::u16string file;
        bool ownerOnly;
        std::u16string expected;
        std::u16string warning;
    };
    const std::u16string exposure = u"its permissions are 0640, readable by others than its owner";
    const Case cases[] = {
        { "typed wins over an owner-only file", u"typed", u"stored", u"/c.ini", true, u"typed", u"" },
        { "typed wins over an open file", u"typed", u"stored", u"/c.ini", false, u"typed", u"" },
        { "empty typed, owner-only file", u"", u"stored", u"/c.ini", true, u"stored", u"" },
        { "empty typed, the designed string", u"", u"stored", u"", false, u"stored", u"" },
        { "empty typed, group-readable file", u"", u"stored", u"/c.ini", false, u"",
            u"ignoring the password in /c.ini: " + exposure },
        { "nothing to ignore", u"", u"", u"/c.ini", false, u"", u"" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        ConnectionSetting setting;
        setting.dataSource = u"zuror8";
        setting.password = c.settingPassword;
        const PasswordChoice choice = choosePassword(c.typed, setting, SettingOrigin { c.file, c.ownerOnly, exposure });
        CHECK(choice.password == c.expected);
        CHECK(choice.warning == c.warning);
        CHECK(choice.warning.find(u"stored") == std::u16string::npos);
    }
}
