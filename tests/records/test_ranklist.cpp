#include <doctest.h>

#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "records/ranklist.h"
#include "support/doctest_text.h"

TEST_CASE("FormatInsertStatement puts the reading between the quotes unchanged")
{
    struct Case
    {
        std::string_view name;
        std::u16string reading;
        std::u16string expected;
    };
    // Nothing in it can end the quoted text, however long it is.
    const std::u16string longReading = std::u16string(4000, u'9') + u":-0";
    const Case cases[] = {
        { "empty reading", u"", u"insert into ranklist(real_time) values('')" },
        { "cleared", u"00:00:00", u"insert into ranklist(real_time) values('00:00:00')" },
        { "running", u"01:02:33", u"insert into ranklist(real_time) values('01:02:33')" },
        { "negative field", u"00:-1:-1", u"insert into ranklist(real_time) values('00:-1:-1')" },
        { "long, of reading characters only", longReading,
            u"insert into ranklist(real_time) values('" + longReading + u"')" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(records::FormatInsertStatement(c.reading) == c.expected);
    }
}

TEST_CASE("FormatInsertStatement refuses what is not a reading")
{
    struct Case
    {
        std::string_view name;
        std::u16string text;
    };
    const Case cases[] = {
        { "a quote", u"00:00:01'" },
        { "a closing quote and a second statement", u"1'); drop table ranklist; --" },
        { "a semicolon", u"00:00;01" },
        { "a letter", u"00:00:0a" },
        { "a blank", u"00:00: 1" },
        { "a backslash", u"00:00:01\\" },
        { "a line end", u"00:00:01\r\n" },
        { "a double quote", u"\"00:00:01\"" },
        { "a plus sign", u"+0:00:01" },
        { "a full stop", u"00:00:01.5" },
        { "a NUL", std::u16string(u"00:00") + u'\0' + u"01" },
        { "an Arabic-Indic digit", u"00:00:0\u0661" },
        { "a fullwidth digit", u"00:00:0\uFF11" },
        { "a fullwidth colon", u"00\uFF1A00:01" },
        { "a minus sign, not a hyphen", u"00:\u22121:01" },
        { "a quote after a long reading", std::u16string(100000, u'0') + u"'" },
        { "a quote before a long reading", u"'" + std::u16string(100000, u'0') },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::u16string outcome = u"made a statement";
        try {
            outcome = records::FormatInsertStatement(c.text).substr(0, 200);
        } catch (const Exception& e) {
            outcome = e.message();
        }
        CHECK(outcome == u"The text to record is not a reading");
    }
}
