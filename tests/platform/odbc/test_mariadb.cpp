// The ODBC layer over MariaDB's driver, against the private server that scripts/test starts
// (scripts/lib/mariadb.sh), which these cases stop, start and hold still.
#include <doctest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "platform/utf.h"
#include "records/ranklist.h"
#include "support/doctest_text.h"
#include "support/failure.h"
#include "support/held_server.h"
#include "support/wait.h"

extern char** environ;

using platform::odbc::Connection;
using platform::odbc::ResultSet;
using namespace std::chrono_literals;

namespace {

struct Server
{
    std::u16string dsn;
    std::u16string user;
    std::u16string password;
    std::string control;

    void connect(Connection& connection) const
    {
        connection.connect(dsn, user, password, 5);
        REQUIRE(connection.connected());
    }

    // Runs the control script with start or stop; its exit code.
    int run(const char* command) const
    {
        std::string program = control;
        std::string argument = command;
        char* const argv[] = { program.data(), argument.data(), nullptr };
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

const Server& server()
{
    static const Server s = [] {
        Server found;
        for (const char* name : { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_DSN",
                 "STOPWATCH_TEST_MARIADB_USER", "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_CONTROL" })
            REQUIRE_MESSAGE(std::getenv(name) != nullptr, "no test server: run through scripts/test (" << name << ")");
        setenv("ODBCINI", std::getenv("STOPWATCH_TEST_MARIADB_ODBCINI"), 1);
        found.dsn = platform::toUtf16(std::getenv("STOPWATCH_TEST_MARIADB_DSN"));
        found.user = platform::toUtf16(std::getenv("STOPWATCH_TEST_MARIADB_USER"));
        found.password = platform::toUtf16(std::getenv("STOPWATCH_TEST_MARIADB_PASSWORD"));
        found.control = std::getenv("STOPWATCH_TEST_MARIADB_CONTROL");
        return found;
    }();
    return s;
}

bool matches(const std::u16string& text, const char* pattern)
{
    return std::regex_search(platform::toUtf8(text), std::regex(pattern));
}

bool isTimestamp(const std::u16string& text)
{
    return matches(text, "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
}

const std::u16string kNoAnswer
    = u"The data source zuror8 did not answer within 1 second; the statement may still take effect when it does";

} // namespace

TEST_CASE("a wrong password gives the driver's text, without the password")
{
    const Server& s = server();
    Connection connection;
    const std::u16string wrong = u"Wrong-" + s.password;
    const std::u16string message = failure<EDatabaseError>([&] { connection.connect(s.dsn, s.user, wrong); });
    CHECK_MESSAGE(matches(message,
                      "^\\[unixODBC\\]\\[ma-[0-9.]+\\]Access denied for user 'stopwatch'@'localhost' "
                      "\\(using password: YES\\)$"),
        platform::toUtf8(message));
    CHECK(message.find(s.password) == std::u16string::npos);
    CHECK_FALSE(connection.connected());
}

TEST_CASE("an insert with its line end records the reading, which a select reads back")
{
    const Server& s = server();
    for (const std::u16string reading : { u"", u"00:00:00", u"01:02:33" }) {
        CAPTURE(reading);
        Connection connection;
        s.connect(connection);
        const std::size_t before = connection.query(u"select * from ranklist;").rowCount();
        connection.execute(records::FormatInsertStatement(reading) + u"\r\n");
        const ResultSet result = connection.query(u"select * from ranklist;");
        CHECK(result.columnNames() == std::vector<std::u16string> { u"id", u"time", u"real_time" });
        CHECK(result.rowCount() == before + 1);
        const ResultSet last = connection.query(u"select * from ranklist where id = (select max(id) from ranklist);");
        REQUIRE(last.rowCount() == 1);
        CHECK_MESSAGE(isTimestamp(last.cell(0, 1)), platform::toUtf8(last.cell(0, 1)));
        CHECK(last.cell(0, 2) == reading);
    }
}

TEST_CASE("a missing table gives the server's text")
{
    Connection connection;
    server().connect(connection);
    const std::u16string message = failure<EOleException>([&] { connection.query(u"select * from nosuch;"); });
    CHECK_MESSAGE(matches(message, "Table 'stopwatch_test\\.nosuch' doesn't exist$"), platform::toUtf8(message));
}

TEST_CASE("a server stopped mid-run: the statement fails, the connection closes, a new one connects later")
{
    const Server& s = server();
    Connection connection;
    s.connect(connection);
    connection.execute(records::FormatInsertStatement(u"00:11:22") + u"\r\n");
    const std::size_t rows = connection.query(u"select * from ranklist;").rowCount();

    REQUIRE(s.run("stop") == 0);
    // Started again whatever happens below, for the cases that follow.
    struct Restart
    {
        const Server& s;
        bool armed = true;
        ~Restart()
        {
            if (armed)
                s.run("start");
        }
    } restart { s };
    const std::u16string first
        = failure<EOleException>([&] { connection.execute(records::FormatInsertStatement(u"00:11:23") + u"\r\n"); });
    CHECK_MESSAGE(matches(first, "^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection)"), platform::toUtf8(first));
    // The link is known lost, so the connection closed itself: the next use must connect anew.
    CHECK_FALSE(connection.connected());
    CHECK(failure<EDatabaseError>([&] { connection.query(u"select * from ranklist;"); })
        == u"The connection to the data source is not open");
    const std::u16string down = failure<EDatabaseError>([&] { connection.connect(s.dsn, s.user, s.password, 5); });
    CHECK_MESSAGE(matches(down, "^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket "),
        platform::toUtf8(down));

    restart.armed = false;
    REQUIRE(s.run("start") == 0);
    s.connect(connection);
    const ResultSet result = connection.query(u"select * from ranklist;");
    REQUIRE(result.rowCount() == rows);
    CHECK(result.cell(rows - 1, 2) == u"00:11:22");
}

TEST_CASE("a silent server: each call gives up within its bound and gives its link back when the server answers")
{
    const Server& s = server();
    Connection first;
    Connection second;
    s.connect(first);
    s.connect(second);
    const int threads = held::threadCount();
    const int sockets = held::socketCount();
    const std::u16string count = u"select count(*) from information_schema.processlist where user = '" + s.user + u"';";
    CHECK(first.query(count).cell(0, 0) == u"2");

    held::HeldServer held(held::testServerPid());
    REQUIRE(held.held());
    auto started = std::chrono::steady_clock::now();
    CHECK(failure<EOleException>([&] { first.execute(u"select 1", 1); }) == kNoAnswer);
    CHECK(std::chrono::steady_clock::now() - started >= 950ms);
    CHECK(std::chrono::steady_clock::now() - started < 3s);
    // An answer may still come, so the link is as good as lost: closed, its call left on its thread.
    CHECK_FALSE(first.connected());
    CHECK(held::threadCount() == threads + 1);
    for (int i = 0; i < 3; ++i) {
        started = std::chrono::steady_clock::now();
        CHECK(failure<EDatabaseError>([&] { first.connect(s.dsn, s.user, s.password, 1); })
            == u"The data source zuror8 has still not answered an earlier request");
        CHECK(std::chrono::steady_clock::now() - started < 500ms);
    }
    CHECK(held::threadCount() == threads + 1);
    // A fetch is bounded as well, and a login to the silent server, each by its own connection.
    CHECK(failure<EOleException>([&] { second.query(u"select * from ranklist;", 1); }) == kNoAnswer);
    Connection third;
    CHECK(failure<EDatabaseError>([&] { third.connect(s.dsn, s.user, s.password, 1); })
        == u"The data source zuror8 did not answer within 1 second");
    CHECK(held::threadCount() == threads + 3);

    // Once the server goes on, every call left waiting comes back and lets go of its link.
    held.release();
    CHECK(waitUntil([&] { return held::threadCount() == threads; }, 5s));
    CHECK(waitUntil([&] { return held::socketCount() == sockets - 2; }, 5s));
    s.connect(first);
    CHECK(waitUntil([&] { return first.query(count).cell(0, 0) == u"1"; }, 5s));
    CHECK(first.query(u"select 1 as one").columnNames() == std::vector<std::u16string> { u"one" });
}
