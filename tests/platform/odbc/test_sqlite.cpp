// The ODBC layer over the SQLite3 driver, in both trees: under wine the Windows build's odbc32 reaches
// the host's driver manager. ODBCINI names the test's data sources: "sw" on a database of its own,
// "swnodir" on one in a folder that does not exist.
#include <doctest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "platform/utf.h"
#include "records/ranklist.h"
#include "support/doctest_text.h"
#include "support/failure.h"

using platform::odbc::Connection;
using platform::odbc::ResultSet;

namespace {

constexpr char16_t kTable[] = u"create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              u"time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT)";

std::vector<std::u16string> row(const ResultSet& result, std::size_t r)
{
    std::vector<std::u16string> cells;
    for (std::size_t c = 0; c < result.columnCount(); ++c)
        cells.push_back(result.cell(r, c));
    return cells;
}

bool isTimestamp(const std::u16string& text)
{
    return std::regex_match(platform::toUtf8(text), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
}

// A connection to "sw" with a fresh, empty ranklist.
struct Database
{
    Connection db;

    Database()
    {
        db.connect(u"sw", u"", u"");
        db.execute(u"drop table if exists ranklist");
        db.execute(kTable);
    }
};

const std::u16string kNotFound
    = u"[unixODBC][Driver Manager]Data source name not found and no default driver specified";

} // namespace

TEST_CASE("a select gives the column names and every row, NULL as an empty text")
{
    Database d;
    const std::u16string longValue = std::u16string(5000, u'y') + u"end";
    d.db.execute(u"insert into ranklist(id, time, real_time) values(7, '2026-01-02 03:04:05', '00:00:09')");
    d.db.execute(u"insert into ranklist(id, time, real_time) values(8, '2026-01-02 03:04:06', NULL)");
    d.db.execute(u"insert into ranklist(id, time, real_time) values(9, NULL, '" + longValue + u"')");

    const ResultSet result = d.db.query(u"select * from ranklist;");
    CHECK(result.columnNames() == std::vector<std::u16string> { u"id", u"time", u"real_time" });
    REQUIRE(result.rowCount() == 3);
    CHECK(row(result, 0) == std::vector<std::u16string> { u"7", u"2026-01-02 03:04:05", u"00:00:09" });
    CHECK(row(result, 1) == std::vector<std::u16string> { u"8", u"2026-01-02 03:04:06", u"" });
    CHECK(row(result, 2) == std::vector<std::u16string> { u"9", u"", longValue });

    // An empty result keeps its names.
    d.db.execute(u"delete from ranklist");
    const ResultSet empty = d.db.query(u"select * from ranklist;");
    CHECK(empty.columnNames() == std::vector<std::u16string> { u"id", u"time", u"real_time" });
    CHECK(empty.rowCount() == 0);
}

TEST_CASE("many rows keep every cell, across many blocks of storage")
{
    Database d;
    // NULLs and cells longer than a block among them.
    constexpr int kRows = 2500;
    d.db.execute(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500) "
                 u"INSERT INTO ranklist(id, time, real_time) SELECT x, NULL, CASE "
                 u"WHEN x % 97 = 0 THEN NULL "
                 u"WHEN x % 500 = 0 THEN replace(printf('%*s', 40000, ''), ' ', 'Z') || x "
                 u"ELSE x || ':' || replace(printf('%*s', x % 300, ''), ' ', char(65 + x % 26)) END FROM n");
    const ResultSet result = d.db.query(u"select * from ranklist;");
    REQUIRE(result.rowCount() == std::size_t(kRows));
    int wrong = 0;
    for (int x = 1; x <= kRows; ++x) {
        std::u16string expected;
        if (x % 500 == 0)
            expected = std::u16string(40000, u'Z') + platform::toUtf16(std::to_string(x));
        else if (x % 97 != 0)
            expected = platform::toUtf16(std::to_string(x)) + u':'
                + std::u16string(static_cast<std::size_t>(x % 300), static_cast<char16_t>(u'A' + x % 26));
        const std::size_t r = static_cast<std::size_t>(x - 1);
        if (result.cell(r, 0) != platform::toUtf16(std::to_string(x)) || !result.cell(r, 1).empty()
            || result.cell(r, 2) != expected) {
            CAPTURE(x);
            CHECK(
                row(result, r) == std::vector<std::u16string> { platform::toUtf16(std::to_string(x)), u"", expected });
            ++wrong;
        }
    }
    CHECK(wrong == 0);
    CHECK_THROWS_AS(result.cell(kRows, 0), std::out_of_range);
    CHECK_THROWS_AS(result.cell(0, 3), std::out_of_range);
}

TEST_CASE("the insert with its line end records the reading, the empty one too")
{
    for (const std::u16string reading : { u"", u"00:00:00", u"01:02:33" }) {
        CAPTURE(reading);
        Database d;
        // The query joins its lines each with CR LF, so the driver gets the statement with one.
        const std::u16string statement = records::FormatInsertStatement(reading) + u"\r\n";
        d.db.execute(statement);
        d.db.execute(statement);
        const ResultSet result = d.db.query(u"select * from ranklist;");
        REQUIRE(result.rowCount() == 2);
        for (std::size_t r = 0; r < 2; ++r) {
            CHECK(result.cell(r, 0) == platform::toUtf16(std::to_string(r + 1)));
            CHECK_MESSAGE(isTimestamp(result.cell(r, 1)), platform::toUtf8(result.cell(r, 1)));
            CHECK(result.cell(r, 2) == reading);
        }
    }
}

TEST_CASE("a rejected statement carries the driver's text and leaves the connection open")
{
    Database d;
    d.db.execute(u"drop table ranklist");
    CHECK(failure<EOleException>([&] { d.db.query(u"select * from ranklist;"); })
        == u"[SQLite]no such table: ranklist (1)");
    CHECK(failure<EOleException>([&] { d.db.execute(records::FormatInsertStatement(u"00:00:01") + u"\r\n"); })
        == u"[SQLite]no such table: ranklist (1)");
    CHECK(d.db.connected());
    d.db.execute(kTable);
    CHECK(d.db.query(u"select * from ranklist;").rowCount() == 0);
}

TEST_CASE("a failed connect carries the driver manager's text, and no name can add a key")
{
    struct Case
    {
        std::u16string dsn;
        std::u16string message;
    };
    const Case cases[] = {
        { u"sw_none", kNotFound },
        { u"", kNotFound },
        { u"{sw}", kNotFound },
        { u"sw;Database=evil.db", kNotFound },
        { u"DSN=sw;Database=evil.db", kNotFound },
        { u"swnodir", u"[unixODBC][SQLite]connect failed" },
    };
    const std::u16string password = u"Secret-Pw-42";
    for (const Case& c : cases) {
        CAPTURE(c.dsn);
        Connection connection;
        CHECK(failure<EDatabaseError>([&] { connection.connect(c.dsn, u"root", password); }) == c.message);
        CHECK_FALSE(connection.connected());
        // A name that smuggled a Database key in would have made its file in the current folder.
        CHECK_FALSE(std::filesystem::exists("evil.db"));
        // The failed attempt leaves the object fit for the next one.
        connection.connect(u"sw", u"root", password);
        CHECK(connection.connected());
    }
}

TEST_CASE("a connection that is not open refuses statements with its own words")
{
    Connection connection;
    const std::u16string closed = u"The connection to the data source is not open";
    CHECK(failure<EDatabaseError>([&] { connection.execute(u"select 1"); }) == closed);
    connection.connect(u"sw", u"", u"");
    CHECK(connection.query(u"select 1 as one").columnNames() == std::vector<std::u16string> { u"one" });
    connection.disconnect();
    CHECK_FALSE(connection.connected());
    CHECK(failure<EDatabaseError>([&] { connection.query(u"select 1"); }) == closed);
}
