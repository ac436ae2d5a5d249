// prepare_embedded_data_source of scripts/lib/embedded_dsn.sh, run as scripts/run runs it, and the data
// source it makes, through the ODBC layer as the program goes.
#include <doctest.h>

#include <cmath>
#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/odbc.h"
#include "platform/utf.h"
#include "records/ranklist.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

// A home, a data folder and a system ODBC folder of the test's own: the real driver list beside an
// empty system data source file.
struct Fixture
{
    TempFolder folder;
    std::map<std::string, std::string> environment;

    Fixture()
    {
        makeFolders(folder.file("home"));
        makeFolders(folder.file("sys"));
        writeFile(folder.file("sys/odbcinst.ini"), readFile("/etc/odbcinst.ini").value());
        writeFile(folder.file("sys/odbc.ini"), "");
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            environment[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
        }
        environment["ODBCINI"] = folder.file("user.ini");
        environment["ODBCSYSINI"] = folder.file("sys");
        environment["HOME"] = folder.file("home");
        environment["XDG_DATA_HOME"] = folder.file("data");
    }

    // Runs the preparation; 0 when it succeeded quietly, its exit code otherwise (99: it spoke).
    int prepare() const
    {
        std::vector<std::string> entries;
        for (const auto& [name, value] : environment)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string output = folder.file("prepare.out");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string shell = "bash", option = "-c", script = "source \"$1\" && prepare_embedded_data_source",
                    name = "bash", library = STOPWATCH_SOURCE_DIR "/scripts/lib/embedded_dsn.sh";
        char* const argv[] = { shell.data(), option.data(), script.data(), name.data(), library.data(), nullptr };
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) { }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Quiet: nothing on either stream when all goes well.
        const std::string said = readFile(output).value_or("");
        if (code == 0 && !said.empty())
            MESSAGE("unexpected output: " << said);
        return code == 0 && !said.empty() ? 99 : code;
    }
};

// Seconds between a "yyyy-MM-dd HH:mm:ss" local time and now.
double secondsFromNow(const std::u16string& localTime)
{
    std::tm parts {};
    std::istringstream(platform::toUtf8(localTime)) >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    return when < 0 ? 1e9 : std::difftime(std::time(nullptr), when);
}

} // namespace

TEST_CASE("with no data source zuror8 it makes one on SQLite, and a second run changes nothing")
{
    struct Case
    {
        const char* name;
        bool xdgDataHome;
        std::string userIni;
    };
    const Case cases[] = {
        { "no user file, XDG_DATA_HOME set", true, "" },
        { "other data sources, no final line end, XDG_DATA_HOME unset", false,
            "[other]\nDriver=SQLite3\nDatabase=/nowhere.db" },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        Fixture f;
        if (!c.xdgDataHome)
            f.environment.erase("XDG_DATA_HOME");
        if (!c.userIni.empty())
            writeFile(f.folder.file("user.ini"), c.userIni);
        const std::string db = c.xdgDataHome ? f.folder.file("data/stopwatch/ranklist.db")
                                             : f.folder.file("home/.local/share/stopwatch/ranklist.db");

        REQUIRE(f.prepare() == 0);
        const std::string ini = readFile(f.folder.file("user.ini")).value_or("");
        CHECK(ini.rfind(c.userIni, 0) == 0);
        CHECK_MESSAGE((ini.find("\n[zuror8]\n") != std::string::npos || ini.rfind("[zuror8]\n", 0) == 0), ini);
        CHECK(ini.find("\nDriver=SQLite3\nDatabase=" + db + "\nTimeout=2000\n") != std::string::npos);
        CHECK(ini.find("StepAPI") == std::string::npos);
        CHECK(readFile(db).has_value());

        // Through the layer as the program goes: a row recorded now reads back in local time.
        EnvironmentChange environment;
        environment.set("ODBCINI", f.folder.file("user.ini"));
        environment.set("ODBCSYSINI", f.folder.file("sys"));
        environment.set("TZ", "XST-8"); // eight hours east of UTC, so UTC cannot pass for local time
        tzset();
        {
            platform::odbc::Connection connection;
            connection.connect(u"zuror8", u"root", u"");
            connection.execute(records::FormatInsertStatement(u"00:01:02") + u"\r\n");
            const platform::odbc::ResultSet rows = connection.query(u"select * from ranklist;");
            REQUIRE(rows.rowCount() == 1);
            CHECK(rows.cell(0, 2) == u"00:01:02");
            CHECK_MESSAGE(std::abs(secondsFromNow(rows.cell(0, 1))) < 600, platform::toUtf8(rows.cell(0, 1)));
        }

        // A second run changes nothing, and the row stays.
        REQUIRE(f.prepare() == 0);
        CHECK(readFile(f.folder.file("user.ini")) == ini);
        platform::odbc::Connection connection;
        connection.connect(u"zuror8", u"root", u"");
        CHECK(connection.query(u"select * from ranklist;").rowCount() == 1);
    }
    tzset();
}

TEST_CASE("an existing data source zuror8, the user's or the system's, is left as it is")
{
    for (const std::string file : { "user.ini", "sys/odbc.ini" }) {
        CAPTURE(file);
        Fixture f;
        const std::string existing = "[zuror8]\nDriver=MariaDB Unicode\nServer=db.example\nDatabase=team\n";
        writeFile(f.folder.file(file), existing);
        REQUIRE(f.prepare() == 0);
        CHECK(readFile(f.folder.file(file)) == existing);
        const std::string other = f.folder.file(file == "user.ini" ? "sys/odbc.ini" : "user.ini");
        CHECK(readFile(other).value_or("") == "");
        CHECK_FALSE(readFile(f.folder.file("data/stopwatch/ranklist.db")).has_value());
    }
}
