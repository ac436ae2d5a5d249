// Texts beyond ASCII through the shared ODBC layer linked against odbc32, which under wine reaches the
// host's driver manager with the SQLite3 data source that ODBCINI names (a Unix path, read by the
// host's unixODBC). Under wine they come back whole; the Linux build cannot show it with this driver,
// which has no wide calls: unixODBC narrows the texts for it and keeps only their low bytes.
#include <doctest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "support/doctest_text.h"

TEST_CASE("texts go to the driver and come back as they were")
{
    platform::odbc::Connection connection;
    connection.connect(u"stopwatch_win32", u"", u"");
    connection.execute(u"drop table if exists ranklist");
    connection.execute(u"create table ranklist(id integer primary key, real_time text)");
    // A cell longer than one piece of the reader. No character beyond the basic plane: unixODBC
    // takes the wide texts for UCS-2 on the way to a driver without wide calls, and cuts a surrogate
    // pair.
    const std::u16string longText = std::u16string(300, u'\u79D2') + u"\u00E9";
    connection.execute(u"insert into ranklist values(1, '\u672C\u6B21:00:01:02'), (2, '" + longText + u"')");
    const platform::odbc::ResultSet rows = connection.query(u"select * from ranklist order by id");
    REQUIRE(rows.columnCount() == 2);
    CHECK(rows.columnNames()[1] == u"real_time");
    REQUIRE(rows.rowCount() == 2);
    CHECK(rows.cell(0, 1) == u"\u672C\u6B21:00:01:02");
    CHECK(rows.cell(1, 1) == longText);
}
