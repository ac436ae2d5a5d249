// Against the private server of scripts/test (scripts/lib/mariadb.sh), which it kills and restarts,
// and holds still.

#include <doctest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/time.h"
#include "platform/odbc.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "support/held_server.h"
#include "support/temp_data_source.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

extern char** environ;

using namespace toolkit::testing;
using Clock = std::chrono::steady_clock;

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Answers a login dialog with the test account, noted as "login"; accepts an error box keeping its
// text; anything else is noted and closed.
void answer(Modal& modal, std::vector<std::string>* seen)
{
    const std::string text = platform::toUtf8(modal.text());
    if (modal.kind() == ModalKind::login) {
        seen->push_back("login");
        modal.setFieldText(LoginField::userName, platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_USER")));
        modal.setFieldText(LoginField::password, platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_PASSWORD")));
        modal.clickOk();
    } else if (modal.kind() == ModalKind::box) {
        seen->push_back(modal.icon() == BoxIcon::error ? text : "not an error box: " + text);
        modal.accept();
    } else {
        seen->push_back("another window: " + platform::toUtf8(modal.caption()));
        modal.close();
    }
}

const std::regex kCannotConnect(
    "^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket '[^']+' \\([0-9]+\\)$");

// The server's control script (scripts/lib/mariadb.sh) with one command; its exit status.
int server(const char* command)
{
    std::string script = variable("STOPWATCH_TEST_MARIADB_CONTROL");
    std::string word = command;
    char* argv[] = { script.data(), word.data(), nullptr };
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

platform::odbc::ResultSet rowsNow()
{
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_USER")),
        platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_PASSWORD")), 5);
    return connection.query(u"select * from ranklist order by id;");
}

// The readings of the rows after the first ones, in the order they came.
std::vector<std::u16string> readingsAfter(std::size_t rows)
{
    const platform::odbc::ResultSet result = rowsNow();
    std::vector<std::u16string> readings;
    for (std::size_t r = rows; r < result.rowCount(); ++r)
        readings.push_back(result.cell(r, 2));
    return readings;
}

// Clicks B6 with L1 showing reading; answers what comes (see answer) and returns it.
std::vector<std::string> record(const std::u16string& reading)
{
    std::vector<std::string> seen;
    Form1->L1->setCaption(reading);
    ModalAnswerer answerer;
    for (int i = 0; i < 3; ++i)
        answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
    click(*Form1->B6);
    return seen;
}

using Seen = std::vector<std::string>;

// The window, started once against the server for all cases; the server up at the start of each.
struct Started
{
    Started()
    {
        for (const char* name : { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_USER",
                 "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_CONTROL" })
            REQUIRE_MESSAGE(std::getenv(name), "no test server: run through scripts/test");
        ::setenv("ODBCINI", variable("STOPWATCH_TEST_MARIADB_ODBCINI").c_str(), 1);
        // No setting file: the built-in connection string, whose data source the server's odbc.ini names.
        ::setenv("XDG_CONFIG_HOME", config.path("config").c_str(), 1);

        // The login, then whatever else comes, so that a failed start shows rather than waits.
        Seen seen;
        ModalAnswerer answerer;
        for (int i = 0; i < 6; ++i)
            answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
        Application->CreateForm(Form1);
        REQUIRE(seen == Seen { "login" });
        REQUIRE((Form1 && Form1->ADOConnection1->Connected()));
        Form1->Show();
        // Timer2's blink writes L1 in this state: kept out, so each recording takes the reading set.
        Form1->Timer2->setEnabled(false);
    }
    // A folder of its own for the setting, never filled.
    support::TempDataSourceFolder config;
};

void startedWithTheServerUp()
{
    static Started* const started = new Started;
    (void)started;
    // Up for each case, also after a failed check of the one before.
    if (held::testServerPid() <= 0 || ::kill(held::testServerPid(), 0) != 0)
        REQUIRE(server("start") == 0);
}

// The shared server must be up for whatever runs next, also when a check failed.
struct ServerUpAtTheEnd
{
    ~ServerUpAtTheEnd()
    {
        if (held::testServerPid() <= 0 || ::kill(held::testServerPid(), 0) != 0)
            server("start");
    }
};

} // namespace

TEST_CASE("the server killed between two recordings")
{
    startedWithTheServerUp();
    const ServerUpAtTheEnd up;
    const std::size_t before = rowsNow().rowCount();
    CHECK(record(u"00:01:01").empty());
    CHECK(rowsNow().rowCount() == before + 1);

    // SIGKILL: the server gets no chance to say goodbye on the open link.
    const pid_t killed = held::testServerPid();
    REQUIRE(killed > 0);
    REQUIRE(::kill(killed, SIGKILL) == 0);
    REQUIRE(waitFor([killed] { return ::kill(killed, 0) != 0; }));

    Seen seen = record(u"00:02:02");
    REQUIRE(seen.size() == 1);
    CHECK_MESSAGE(
        std::regex_search(seen[0], std::regex("^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection)")), seen[0]);
    // The link is known lost: the connection closed itself, and the next recording connects anew,
    // through the login dialog, meeting the server still down.
    CHECK_FALSE(Form1->ADOConnection1->Connected());
    seen = record(u"00:03:03");
    REQUIRE(seen.size() == 2);
    CHECK(seen[0] == "login");
    CHECK_MESSAGE(std::regex_match(seen[1], kCannotConnect), seen[1]);

    REQUIRE(server("start") == 0);
    // Back up, the same window records again without a restart.
    CHECK(record(u"00:04:04") == Seen { "login" });
    CHECK(Form1->ADOConnection1->Connected());
    // The committed row survived the kill; the failed recordings left nothing.
    CHECK(readingsAfter(before) == std::vector<std::u16string> { u"00:01:01", u"00:04:04" });
}

TEST_CASE("the server silent during a recording")
{
    startedWithTheServerUp();
    const ServerUpAtTheEnd up;
    CHECK(Form1->ADOConnection1->CommandTimeout() == 30);
    if (!Form1->ADOConnection1->Connected())
        REQUIRE(record(u"00:00:00") == Seen { "login" });
    const std::size_t before = rowsNow().rowCount();
    const int threads = held::threadCount();

    held::HeldServer silent(held::testServerPid());
    REQUIRE(silent.held());
    // The clock runs through the wait; the recording takes the reading set at the click.
    click(*Form1->B1);
    Clock::time_point start = Clock::now();
    long long boxAfter = -1;
    Seen seen;
    {
        ModalAnswerer answerer;
        answerer.then([&](Modal& modal) {
            boxAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            answer(modal, &seen);
        });
        answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
        Form1->L1->setCaption(u"00:05:05");
        click(*Form1->B6);
    }
    CHECK(seen
        == Seen {
            "The data source zuror8 did not answer within 30 seconds; the statement may still take effect when it does." });
    CHECK_MESSAGE((boxAfter >= 29900 && boxAfter < 35000), boxAfter);
    CHECK_FALSE(Form1->ADOConnection1->Connected());
    // The clock counted the time the window waited, and goes on.
    const auto reading = [] { return Form1->L1->Caption(); };
    CHECK(waitFor([&] { return reading().size() == 8 && reading() >= u"00:00:30"; }));
    const std::u16string shown = reading();
    CHECK(waitFor([&] { return reading() != shown; }));
    click(*Form1->B3);
    CHECK(held::threadCount() == threads + 1);

    // Still silent: the login comes, then the attempt fails at once rather than wait on another thread.
    start = Clock::now();
    CHECK(record(u"00:06:06") == Seen { "login", "The data source zuror8 has still not answered an earlier request." });
    CHECK(Clock::now() - start < std::chrono::seconds(2));
    CHECK(held::threadCount() == threads + 1);

    silent.release();
    CHECK(waitFor([threads] { return held::threadCount() == threads; }));
    CHECK(record(u"00:07:07") == Seen { "login" });
    CHECK(Form1->ADOConnection1->Connected());
    // The server carried out the waiting insert once it went on: a recording that timed out may
    // still have landed. The one refused at once did not.
    CHECK(readingsAfter(before) == std::vector<std::u16string> { u"00:05:05", u"00:07:07" });
}
