// The ranking list through the whole window: each case starts the window in a process of its own
// (app_ranklist_window) and reads what it saw, and the statements that reached the driver from a
// unixODBC trace of that process alone. Over SQLite (the test's own data source), and with
// STOPWATCH_RANKLIST_MARIADB set over the MariaDB test server of scripts/test.

#include <doctest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/odbc.h"
#include "platform/utf.h"
#include "report.h"
#include "support/doctest_text.h"
#include "support/temp_data_source.h"
#include "support/temp_folder.h"
#include "support/test_data_source.h"

extern char** environ;

using ranklist::Record;
using Texts = std::vector<std::string>;

namespace doctest {
template <> struct StringMaker<Texts>
{
    static String convert(const Texts& texts)
    {
        std::string list = "{";
        for (const std::string& text : texts)
            list += (list.size() > 1 ? ", \"" : " \"") + text + "\"";
        return String((list + " }").c_str());
    }
};
} // namespace doctest

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool overMariadb()
{
    return std::getenv("STOPWATCH_RANKLIST_MARIADB") != nullptr;
}

std::string readAll(const std::string& path)
{
    return readFile(path).value_or("");
}

// A program run to its end (or killed after the time-out), its standard output and error as one.
struct Run
{
    std::string output;
    bool ended = false;
};

Run runChild(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment, int timeoutMs)
{
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry); // the first of a name wins
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipe[2];
    REQUIRE(::pipe2(pipe, O_CLOEXEC) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Run run;
    REQUIRE_MESSAGE(rc == 0, "cannot start " << args[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd { pipe[0], POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            run.ended = true;
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return run;
}

const char* const kMariadbVariables[] = { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_USER",
    "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_SOCKET", "STOPWATCH_TEST_MARIADB_CONTROL" };

// The table the window reads, over SQLite (the test's own data source) or over the MariaDB test
// server, and what a child needs to log in to it.
class Database
{
public:
    explicit Database(bool withTable)
    {
        if (!overMariadb()) {
            m_sqlite.emplace(withTable);
            return;
        }
        for (const char* name : kMariadbVariables)
            REQUIRE_MESSAGE(std::getenv(name), "no MariaDB test server: run through scripts/test");
        // A setting folder of its own, then the server's data source.
        m_config = std::make_unique<support::TempDataSourceFolder>();
        ::setenv("ODBCINI", variable("STOPWATCH_TEST_MARIADB_ODBCINI").c_str(), 1);
        if (!withTable) {
            execute(u"rename table ranklist to ranklist_hidden");
            m_renamed = true;
        }
    }
    ~Database()
    {
        if (m_renamed)
            execute(u"rename table ranklist_hidden to ranklist");
    }

    void execute(const std::u16string& statement)
    {
        if (m_sqlite)
            return m_sqlite->execute(statement);
        platform::odbc::Connection connection;
        connect(connection);
        connection.execute(statement);
    }

    platform::odbc::ResultSet rows()
    {
        if (m_sqlite)
            return m_sqlite->rows();
        platform::odbc::Connection connection;
        connect(connection);
        return connection.query(u"select * from ranklist");
    }

    Texts readings()
    {
        const platform::odbc::ResultSet result = rows();
        Texts list;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            list.push_back(platform::toUtf8(result.cell(r, 2)));
        return list;
    }

    // The grid's view of the table: id and time of each row, in the table's order.
    Texts gridRows()
    {
        const platform::odbc::ResultSet result = rows();
        Texts list;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            list.push_back(platform::toUtf8(result.cell(r, 0)) + "|" + platform::toUtf8(result.cell(r, 1)));
        return list;
    }

    // The SQLite driver ignores the account; the server's is not the design's "root", so it is typed.
    std::vector<std::string> childEnvironment() const
    {
        if (overMariadb())
            return { "RANKLIST_USER=" + variable("STOPWATCH_TEST_MARIADB_USER"),
                "RANKLIST_PASSWORD=" + variable("STOPWATCH_TEST_MARIADB_PASSWORD") };
        return { "RANKLIST_PASSWORD=typed-secret" };
    }

private:
    static void connect(platform::odbc::Connection& connection)
    {
        connection.connect(u"zuror8", platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_USER")),
            platform::toUtf16(variable("STOPWATCH_TEST_MARIADB_PASSWORD")), 5);
    }

    std::optional<TestDataSource> m_sqlite;
    std::unique_ptr<support::TempDataSourceFolder> m_config;
    bool m_renamed = false;
};

// What one start of the window saw, and the statements that reached the driver.
struct WindowRun
{
    Record report;
    std::vector<Record> modals;
    Texts statements;
    std::string output;

    std::string kinds() const
    {
        std::string list;
        for (const Record& modal : modals)
            list += (list.empty() ? "" : " ") + modal.value("kind");
        return list;
    }
    std::vector<Record> of(const std::string& kind) const
    {
        std::vector<Record> list;
        for (const Record& modal : modals)
            if (modal.value("kind") == kind)
                list.push_back(modal);
        return list;
    }
    int count(const std::string& statement) const
    {
        return static_cast<int>(std::count(statements.begin(), statements.end(), statement));
    }
};

Texts tracedStatements(const std::string& trace)
{
    static const std::regex statement("\\tSQL = \\[([\\s\\S]*?)\\]\\[length = ");
    Texts list;
    for (auto match = std::sregex_iterator(trace.begin(), trace.end(), statement); match != std::sregex_iterator();
         ++match)
        list.push_back((*match)[1].str());
    return list;
}

// Starts the window with the system's drivers and a trace into a folder of this run.
WindowRun startWindow(const Database& database, const std::string& logins, const std::string& actions)
{
    const std::string drivers = readAll("/etc/odbcinst.ini");
    REQUIRE_MESSAGE(!drivers.empty(), "no /etc/odbcinst.ini: the ODBC drivers are not installed");
    // unixODBC mangles a trace file path past about 60 characters: a short one.
    std::string folder = "/tmp/ranklist-odbc-XXXXXX";
    REQUIRE(::mkdtemp(folder.data()));
    const std::string trace = folder + "/trace.log";
    std::ofstream(folder + "/odbcinst.ini") << "[ODBC]\nTrace=Yes\nTraceFile=" << trace << "\n\n" << drivers;

    std::vector<std::string> environment = database.childEnvironment();
    environment.push_back("ODBCSYSINI=" + folder);
    const Run child = runChild({ STOPWATCH_RANKLIST_WINDOW, logins, actions }, environment, 90000);
    WindowRun run;
    run.output = child.output;
    std::size_t at = 0;
    while (at < child.output.size()) {
        const std::size_t end = std::min(child.output.find('\n', at), child.output.size());
        Record record;
        if (ranklist::decode(std::string_view(child.output).substr(at, end - at), record))
            (record.kind == "MODAL" ? run.modals.emplace_back() : run.report) = record;
        at = end + 1;
    }
    run.statements = tracedStatements(readAll(trace));
    std::filesystem::remove_all(folder);
    return run;
}

void verifyReport(const WindowRun& run)
{
    REQUIRE_MESSAGE(run.report.kind == "REPORT", "the window's process gave no report:\n" << run.output);
    CHECK_MESSAGE(run.report.values("failure").empty(), run.output);
    CHECK(run.report.values("unusedLogin").empty());
    CHECK(run.report.value("visibleAfterCreate") == "0");
    CHECK(run.report.values("header") == Texts { "id", "time" });
    for (const Record& login : run.of("login")) {
        // Every attempt starts from the setting, whatever was typed into an earlier dialog.
        CHECK(login.value("password").empty());
        CHECK(login.value("database") == "ADOConnection1");
    }
}

void verifyKinds(const WindowRun& run, const std::string& kinds)
{
    CHECK_MESSAGE(run.kinds() == kinds, "modal windows \"" << run.kinds() << "\", not \"" << kinds << "\"");
}

void verifyErrorBoxes(const WindowRun& run, const std::regex& text)
{
    for (const Record& box : run.of("box")) {
        CHECK(box.value("caption") == run.report.value("title"));
        CHECK(box.value("error") == "1");
        CHECK(box.value("buttons") == "1");
        CHECK_MESSAGE(std::regex_search(box.value("text"), text), box.value("text"));
    }
}

const std::string kSelect = "select * from ranklist;\r\n";

std::string insertOf(const std::string& reading)
{
    return "insert into ranklist(real_time) values('" + reading + "')\r\n";
}

Texts concat(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_CASE("a start with the right password shows the table's rows")
{
    for (const std::string answer : { "ok", "enter" }) {
        CAPTURE(answer);
        Database database(true);
        database.execute(u"insert into ranklist(real_time) values('00:00:07')");
        database.execute(u"insert into ranklist(real_time) values('01:02:03')");

        const WindowRun run = startWindow(database, answer, {});
        verifyReport(run);
        verifyKinds(run, "login");
        REQUIRE(!run.modals.empty());
        CHECK(run.modals[0].value("user") == "root");
        CHECK(run.modals[0].value("focus") == "Password");
        CHECK(run.modals[0].value("mainWindowVisible") == "0");

        CHECK(run.report.values("grid") == database.gridRows());
        CHECK(run.report.values("grid").size() >= 2);
        // Once while the window is loaded, once more in FormCreate.
        CHECK(run.count(kSelect) == 2);
        CHECK(run.statements.size() == 2);
        CHECK(run.report.value("topmost") == "1");
        CHECK(run.report.value("screenSaverCalls") == "1");
    }
}

TEST_CASE("failed logins: each attempt has its dialog and its box, and the window still opens")
{
    struct Case
    {
        std::string name;
        std::string logins;
        std::string kinds;
        std::string boxText;
        bool started; // FormCreate ran to its end
    };
    const std::string cancelled = "^Login cancelled\\.$";
    const std::string three = "login box login box login box";
    std::vector<Case> cases = {
        { "Cancel in every dialog", "cancel,cancel,cancel", three, cancelled, false },
        { "Esc in every dialog", "esc,esc,esc", three, cancelled, false },
        { "OK in the query's dialog", "cancel,ok", "login box login", cancelled, true },
        { "OK in FormCreate's dialog", "cancel,esc,ok", "login box login box login", cancelled, true },
    };
    if (overMariadb())
        cases.push_back({ "wrong password in every dialog", "wrong,wrong,wrong", three,
            "^\\[unixODBC\\]\\[ma-[0-9.]+\\]Access denied for user 'stopwatch'@'localhost' \\(using password: YES\\)$",
            false });
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Database database(true);
        database.execute(u"insert into ranklist(real_time) values('00:00:07')");

        const WindowRun run = startWindow(database, c.logins, {});
        verifyReport(run);
        verifyKinds(run, c.kinds);
        verifyErrorBoxes(run, std::regex(c.boxText));
        for (const Record& login : run.of("login")) {
            CHECK(login.value("user") == "root");
            CHECK(login.value("focus") == "Password");
            // Every one of them is a login of the start, before the main window is on the screen.
            CHECK(login.value("mainWindowVisible") == "0");
        }
        if (c.started) {
            CHECK(run.report.values("grid") == database.gridRows());
            CHECK(run.count(kSelect) == 2);
        } else {
            CHECK(run.report.values("grid").empty());
            CHECK(run.statements.empty());
        }
        CHECK(run.report.value("topmost") == (c.started ? "1" : "0"));
        CHECK(run.report.value("screenSaverCalls") == (c.started ? "1" : "0"));
    }
}

TEST_CASE("a missing table: the open and FormCreate's retry each show its error")
{
    Database database(false);
    const WindowRun run = startWindow(database, "ok", {});
    verifyReport(run);
    // Connected at the first dialog: the query's open and FormCreate's retry fail without another.
    verifyKinds(run, "login box box");
    verifyErrorBoxes(run,
        std::regex(overMariadb() ? "Table 'stopwatch_test\\.ranklist' doesn't exist\\.$"
                                 : "^\\[SQLite\\]no such table: ranklist \\(1\\)\\.?$"));
    CHECK(run.count(kSelect) == 2);
    CHECK(run.report.values("grid").empty());
    CHECK(run.report.value("topmost") == "0");
    CHECK(run.report.value("screenSaverCalls") == "0");
}

TEST_CASE("B6 records the reading of the click and empties the grid")
{
    struct Case
    {
        std::string name;
        std::string actions;
        Texts recorded;
    };
    const Case cases[] = {
        { "before the first run", "b6 run tick=1000 wait=00:00:01", { "" } },
        { "after a clear", "run tick=2000 wait=00:00:02 end end b6", { "00:00:00" } },
        { "while running", "run tick=3723000 wait=01:02:03 b6 tick=1000 wait=01:02:04", { "01:02:03" } },
        { "after the end", "run tick=5000 wait=00:00:05 end b6", { "00:00:05" } },
        { "two clicks, two rows", "b6 run tick=2000 wait=00:00:02 b6 end", { "", "00:00:02" } },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Database database(true);
        database.execute(u"insert into ranklist(real_time) values('00:00:07')");
        const Texts before = database.readings();

        const WindowRun run = startWindow(database, "ok", c.actions);
        verifyReport(run);
        verifyKinds(run, "login"); // connected since the start: no dialog at the click
        CHECK(run.report.values("clicked") == c.recorded);

        Texts inserts;
        for (const std::string& reading : c.recorded)
            inserts.push_back(insertOf(reading));
        CHECK(run.statements == concat({ kSelect, kSelect }, inserts));
        CHECK(database.readings() == concat(before, c.recorded));

        // The grid emptied at the click and stayed empty through the rest of the run.
        CHECK(run.report.values("gridAfterB6") == Texts(c.recorded.size(), "0"));
        CHECK(run.report.values("grid").empty());

        const WindowRun next = startWindow(database, "ok", {});
        verifyReport(next);
        CHECK(next.report.values("grid") == database.gridRows());
        CHECK(next.report.values("grid").size() == before.size() + c.recorded.size());
    }
}

TEST_CASE("B6 after a start at which every attempt failed asks for the login")
{
    struct Case
    {
        std::string name;
        std::string logins;
        std::string actions;
        std::string kinds;
        Texts recorded;
    };
    const std::string failedStart = "cancel,cancel,cancel,";
    const std::string threeBoxes = "login box login box login box ";
    const Case cases[] = {
        { "OK at the click", failedStart + "ok", "b6", threeBoxes + "login", { "" } },
        { "Cancel at the click", failedStart + "cancel", "b6", threeBoxes + "login box", {} },
        // The clock goes on in the dialog; the row holds what L1 showed at the click.
        { "clock ticking in the dialog", failedStart + "tick+ok", "run tick=1000 wait=00:00:01 b6",
            threeBoxes + "login", { "00:00:01" } },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Database database(true);
        const Texts before = database.readings();

        const WindowRun run = startWindow(database, c.logins, c.actions);
        verifyReport(run);
        verifyKinds(run, c.kinds);
        verifyErrorBoxes(run, std::regex("^Login cancelled\\.$"));
        CHECK(run.report.values("clicked").size() == 1);
        CHECK(database.readings() == concat(before, c.recorded));
        CHECK(run.statements == (c.recorded.empty() ? Texts {} : Texts { insertOf(c.recorded[0]) }));
        CHECK(run.report.values("grid").empty());

        const std::vector<Record> logins = run.of("login");
        REQUIRE(!logins.empty());
        const Record& atClick = logins.back();
        CHECK(atClick.value("user") == "root");
        if (atClick.has("readingChanged")) {
            CHECK(atClick.value("readingChanged") == "1");
            CHECK(atClick.value("readingInDialog") == "00:00:05");
        }
    }
}

// Over MariaDB only: app_ranklist_mariadb runs it with --no-skip.
TEST_CASE("the MariaDB server stopped mid-run" * doctest::skip())
{
    REQUIRE_MESSAGE(overMariadb(), "a case of the MariaDB run only");
    Database database(true);
    const Texts before = database.readings();

    // The click after the stop finds the link lost and closes it; each later one connects anew
    // through the dialog: once to the server still down, once to the server back up.
    const WindowRun run = startWindow(database, "ok,ok,ok",
        "run tick=1000 wait=00:00:01 b6 stop tick=1000 wait=00:00:02 b6 b6 start tick=1000 wait=00:00:03 b6");
    verifyReport(run);
    verifyKinds(run, "login box login box login");
    const std::vector<Record> boxes = run.of("box");
    REQUIRE(boxes.size() == 2);
    const std::string lost = boxes[0].value("text");
    CHECK_MESSAGE(
        std::regex_search(lost, std::regex("^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection).*\\.$")), lost);
    const std::string down = boxes[1].value("text");
    CHECK_MESSAGE(std::regex_search(
                      down, std::regex("^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket ")),
        down);
    verifyErrorBoxes(run, std::regex("\\S"));
    CHECK(run.report.values("clicked") == Texts { "00:00:01", "00:00:02", "00:00:02", "00:00:03" });
    // The connect that failed sent nothing; the reconnected window's insert reached the driver.
    CHECK(
        run.statements == Texts { kSelect, kSelect, insertOf("00:00:01"), insertOf("00:00:02"), insertOf("00:00:03") });
    CHECK(database.readings() == concat(before, { "00:00:01", "00:00:03" }));

    const WindowRun next = startWindow(database, "ok", {});
    verifyReport(next);
    verifyKinds(next, "login");
    CHECK(next.report.values("grid") == database.gridRows());
    CHECK(next.report.values("grid").size() == before.size() + 2);
}

TEST_CASE("the login dialog as designed, through the keys a user types")
{
    Database database(true);
    const WindowRun run = startWindow(database, "probe+ok", {});
    verifyReport(run);
    verifyKinds(run, "login");
    REQUIRE(!run.modals.empty());
    const Record& login = run.modals[0];
    CHECK(login.value("title") == "Database Login");
    CHECK(login.value("mainWindowVisible") == "0");
    CHECK(login.value("typedUser") == std::string(31, 'u'));
    CHECK(login.value("typedPassword") == std::string(31, 'p'));
    CHECK(login.value("shownPassword") == std::string(31, '*'));
    // The probe's overlong typing was replaced before OK: the start went on connected.
    CHECK(run.count(kSelect) == 2);
}

TEST_CASE("the login starts from the setting's user")
{
    struct Case
    {
        std::string name;
        std::string setting;
        std::string user;
        std::string focus;
    };
    const Case cases[] = {
        { "no setting file: the design's", {}, "root", "Password" },
        { "no User ID pair", "Provider=MSDASQL.1;Data Source=zuror8", "", "UserName" },
        { "another user", "Provider=MSDASQL.1;user id=alice;Data Source=zuror8", "alice", "Password" },
        { "User ID last, no ; after it", "Provider=MSDASQL.1;Data Source=zuror8;User ID=bob", "", "UserName" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Database database(true);
        if (!c.setting.empty())
            TestDataSource::writeSetting(c.setting);

        const WindowRun run = startWindow(database, "cancel,cancel,cancel", {});
        verifyReport(run);
        verifyKinds(run, "login box login box login box");
        for (const Record& login : run.of("login")) {
            CHECK(login.value("user") == c.user);
            CHECK(login.value("focus") == c.focus);
        }
    }
}

TEST_CASE("Timer2 ticks while the login dialog is open")
{
    Database database(true);
    const WindowRun run = startWindow(database, "blink+ok", {});
    verifyReport(run);
    verifyKinds(run, "login");
    REQUIRE(!run.modals.empty());
    CHECK(run.modals[0].value("blinked") == "1");
}
