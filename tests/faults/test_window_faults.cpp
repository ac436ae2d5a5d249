// Faults of files, the database and the process list, each through the code path the user meets,
// in the whole window. Run staged (faults_stage): as "nobody" from a program folder of its own, so
// that file modes count.

#include <doctest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/time.h"
#include "launcher/launcher.h"
#include "platform/file_calls.h"
#include "platform/linux/process_snapshot.h"
#include "platform/program_path.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "support/temp_data_source.h"
#include "support/temp_folder.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using toolkit::testing::BoxIcon;
using toolkit::testing::ModalKind;

namespace {

const std::string kPrefix = "本次纪录耗时共：";

// One modal window the program showed: a login dialog (its user name) or a box.
struct Modal
{
    bool login = false;
    std::u16string text;
    BoxIcon icon = BoxIcon::none;
};

// Answers up to count modal windows as a user would (OK to a login with an empty password, OK to a
// box), recording each. One more answer stands by, so a window too many is seen rather than waited on.
class Answers
{
public:
    explicit Answers(int count)
    {
        for (int i = 0; i <= count; ++i)
            m_answerer.then([this](toolkit::testing::Modal& modal) {
                if (modal.kind() == ModalKind::box) {
                    seen.push_back({ false, modal.text(), modal.icon() });
                    modal.accept();
                } else if (modal.kind() == ModalKind::login) {
                    seen.push_back({ true, modal.fieldText(toolkit::testing::LoginField::userName), BoxIcon::none });
                    modal.clickOk();
                }
            });
    }
    std::vector<Modal> seen;

private:
    toolkit::testing::ModalAnswerer m_answerer;
};

std::string readAll(const std::string& path)
{
    return readFile(path).value_or("");
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

bool setMode(const std::string& path, mode_t mode)
{
    return ::chmod(path.c_str(), mode) == 0;
}

std::vector<Modal> click(TButton* b, int expected)
{
    Answers answers(expected);
    toolkit::testing::click(*b);
    return answers.seen;
}

// B1, then the first tick: the clock shows a reading only once Timer1 ticked, 10 ms after the click at
// the soonest, and a save before that would log an empty one.
bool runClock()
{
    toolkit::testing::click(*Form1->B1);
    return toolkit::testing::waitFor([] { return Form1->L1->Caption().size() == 8; });
}

// The password of each connect that reached the driver manager, from its trace; masked there, so
// only its length shows.
std::vector<int> tracedPasswordLengths(const std::string& trace)
{
    static const std::regex authentication("\\tAuthentication = \\[\\**\\]\\[length = ([0-9]+)\\]");
    std::vector<int> lengths;
    for (auto match = std::sregex_iterator(trace.begin(), trace.end(), authentication); match != std::sregex_iterator();
         ++match)
        lengths.push_back(std::stoi((*match)[1].str()));
    return lengths;
}

int gridRows()
{
    return toolkit::testing::shownRowCount(*Form1->DBGrid1);
}

// Each line the log holds, checked to be whole: the prefix, a reading, CR LF.
bool wholeLines(const std::string& log, int* count)
{
    *count = 0;
    for (std::size_t at = 0; at < log.size(); ++(*count)) {
        const std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos || log.compare(at, kPrefix.size(), kPrefix) != 0)
            return false;
        const std::string reading = log.substr(at + kPrefix.size(), end - at - kPrefix.size());
        if (reading.size() != 8 || reading[2] != ':' || reading[5] != ':')
            return false;
        at = end + 2;
    }
    return true;
}

std::string programFolder()
{
    const std::string program = platform::toUtf8(platform::programPath().path);
    return program.substr(0, program.rfind('/'));
}

std::string logPath()
{
    return programFolder() + "/记录.txt";
}

// A full disk's code from the write of the line, after a few of its bytes went down: a disk filling up.
namespace full {
size_t partial = 0;
const platform::FileCalls kCalls = [] {
    platform::FileCalls calls = platform::systemFileCalls();
    calls.append = [](platform::FileHandle file, const char* data, std::size_t size, std::size_t& written) {
        written = 0;
        if (partial == 0)
            return platform::IoResult { platform::kDiskFull };
        const platform::IoResult result
            = platform::systemFileCalls().append(file, data, std::min(size, partial), written);
        partial -= written;
        return result;
    };
    return calls;
}();
} // namespace full

// The system's drivers, with a trace of what reaches them, in a short folder: unixODBC mangles a
// trace file path past about 60 characters. The driver manager reads this once a process, so it is
// in place before the first ODBC call.
struct Drivers
{
    Drivers()
    {
        REQUIRE(::mkdtemp(folder.data()));
        trace = folder + "/trace.log";
        const std::string system = readAll("/etc/odbcinst.ini");
        REQUIRE(!system.empty());
        std::ofstream(folder + "/odbcinst.ini") << "[ODBC]\nTrace=Yes\nTraceFile=" << trace << "\n\n" << system;
        ::setenv("ODBCSYSINI", folder.c_str(), 1);
    }
    ~Drivers()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder = "/tmp/faults-odbc-XXXXXX";
    std::string trace;
};

const std::string& traceFile()
{
    static const Drivers drivers;
    return drivers.trace;
}

// One case: a data source of its own with a row, a fresh stopwatch and no log; after it the modes
// are as they were and the window is gone.
struct Session
{
    Session()
    {
        // The faults below rest on modes that root would pass by.
        REQUIRE_MESSAGE(::geteuid() != 0, "the test runs as root: run it through faults_stage");
        traceFile();
        source = std::make_unique<TempDataSource>();
        source->execute(u"insert into ranklist(real_time) values('00:00:07')");
        Watch = {};
        std::remove(logPath().c_str());
    }
    ~Session()
    {
        platform::setFileCalls(nullptr);
        setMode(programFolder(), 0755);
        delete Form1;
        Form1 = nullptr;
        std::remove(logPath().c_str());
        setMode(source->path("ranklist.db"), 0644);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the window as the program does, answering count modal windows; returns what came.
    std::vector<Modal> start(int count)
    {
        Answers answers(count);
        Application->CreateForm(Form1);
        if (Form1) {
            Form1->Show();
            CHECK(toolkit::testing::waitUntilShown(*Form1));
        }
        return answers.seen;
    }

    std::unique_ptr<TempDataSource> source;
};

} // namespace

TEST_CASE("the setting file's problems are named at every attempt, and the window goes on")
{
    const std::string good = "[database]\nConnectionString=\"Provider=MSDASQL.1;Password=;Persist Security "
                             "Info=True;User ID=root;Data Source=zuror8\"\n";
    struct Case
    {
        std::string name;
        bool present;
        std::string content;
        mode_t mode;
        std::u16string user;    // the login's user name
        std::u16string problem; // before and after the setting file's path; empty: no problem
        std::u16string after;
    };
    // A file that cannot be taken leaves the design's string in force, and with it its user name.
    const Case cases[] = {
        { "missing: the built-in default", false, {}, 0600, u"root", {}, {} },
        { "unreadable", true, good, 0, u"root", u"The setting file ", u" cannot be read: Permission denied." },
        // Ends in ")", which comes before "." in code order: no "." is added.
        { "unbalanced quotes", true, "[database]\nConnectionString=\"Data Source=zuror8\n", 0600, u"root",
            u"The setting file ", u" has unbalanced quotes in ConnectionString (line 2)" },
        { "not UTF-8", true, "[database]\nConnectionString=\"Data Source=\xff\"\n", 0600, u"root", u"The setting file ",
            u" is not UTF-8 text." },
        { "no Data Source", true, "[database]\nConnectionString=\"Provider=MSDASQL.1;User ID=alice;\"\n", 0600,
            u"alice", u"The connection setting in ", u" names no Data Source." },
        { "another provider", true, "[database]\nConnectionString=\"Provider=SQLOLEDB.1;Data Source=zuror8\"\n", 0600,
            u"", u"The connection setting in ",
            u" names the provider SQLOLEDB.1; only MSDASQL.1 (ODBC) is supported." },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Session session;
        const std::string path = session.source->path("config/stopwatch/stopwatch.ini");
        if (c.present) {
            std::filesystem::create_directories(session.source->path("config/stopwatch"));
            std::ofstream(path, std::ios::binary) << c.content;
            REQUIRE(setMode(path, c.mode));
        }

        if (c.problem.empty()) {
            const std::vector<Modal> seen = session.start(1);
            REQUIRE(seen.size() == 1);
            CHECK(seen[0].login);
            CHECK(seen[0].text == c.user);
            CHECK(gridRows() == 1);
            CHECK(toolkit::testing::shownOnTop(*Form1));
            continue;
        }

        // Every attempt of the start asks for the login, then names the problem; the window still opens.
        const std::u16string expected = c.problem + platform::toUtf16(path) + c.after;
        const std::vector<Modal> seen = session.start(6);
        REQUIRE(seen.size() == 6);
        for (std::size_t i = 0; i < 6; i += 2) {
            CHECK(seen[i].login);
            CHECK(seen[i].text == c.user);
            CHECK_FALSE(seen[i + 1].login);
            CHECK(seen[i + 1].text == expected);
            CHECK(seen[i + 1].icon == BoxIcon::error);
        }
        REQUIRE(Form1);
        CHECK(gridRows() == 0);
        CHECK_FALSE(toolkit::testing::shownOnTop(*Form1));

        // The window goes on: the clock runs, and a recording meets the same problem and adds nothing.
        toolkit::testing::click(*Form1->B1);
        CHECK(toolkit::testing::waitFor([] { return !Form1->L1->Caption().empty(); }));
        const std::vector<Modal> record = click(Form1->B6, 2);
        REQUIRE(record.size() == 2);
        CHECK(record[0].login);
        CHECK(record[1].text == expected);
        CHECK(session.source->rows().rowCount() == 1);
    }
}

TEST_CASE("a stored password is used only from a file no one else can read")
{
    struct Case
    {
        std::string name;
        mode_t mode;
        int used; // the length of the password that reached the driver
    };
    // Only a file no one else can read may supply the password; the login's empty one stands otherwise.
    const Case cases[] = { { "0644: others can read it", 0644, 0 }, { "0600: only the user can", 0600, 16 } };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Session session;
        session.source->writeSetting("Provider=MSDASQL.1;Password=Stored-Secret-42;User ID=root;Data Source=zuror8");
        REQUIRE(setMode(session.source->path("config/stopwatch/stopwatch.ini"), c.mode));
        const std::string before = readAll(traceFile());

        // The user clicks OK with the password box as it comes: empty.
        const std::vector<Modal> seen = session.start(1);
        REQUIRE(seen.size() == 1);
        CHECK(seen[0].login);
        CHECK(seen[0].text == u"root");
        CHECK(gridRows() == 1);
        const std::string trace = readAll(traceFile());
        REQUIRE(trace.compare(0, before.size(), before) == 0);
        CHECK(tracedPasswordLengths(trace.substr(before.size())) == std::vector<int> { c.used });
    }
}

TEST_CASE("a program folder made read-only mid-session")
{
    struct Case
    {
        std::string name;
        bool savedBefore;
        bool logReadOnly;
        bool denied;
    };
    // Appending changes no entry of the folder: an existing log still takes lines.
    const Case cases[] = {
        { "log there", true, false, false },
        { "no log yet", false, false, true },
        { "log read-only as well", true, true, true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Session session;
        const std::u16string program = platform::programPath().path;
        REQUIRE(platform::toUtf8(program).find("/program 程序/") != std::string::npos);
        REQUIRE(session.start(1).size() == 1);
        REQUIRE(runClock());
        REQUIRE(Form1->Timer1->Enabled());

        int lines = 0;
        if (c.savedBefore) {
            const std::vector<Modal> first = click(Form1->B4, 2);
            REQUIRE(first.size() == 2);
            CHECK(first[0].text == program);
            CHECK(first[1].text == program);
            CHECK(wholeLines(readAll(logPath()), &lines));
            CHECK(lines == 1);
        }
        const std::string before = readAll(logPath());
        REQUIRE(setMode(programFolder(), 0555));
        if (c.logReadOnly)
            REQUIRE(setMode(logPath(), 0444));

        const std::vector<Modal> seen = click(Form1->B4, 2);
        REQUIRE(seen.size() == 2);
        CHECK(seen[0].text == program);
        if (c.denied) {
            // The error box takes the second path box's place.
            CHECK(seen[1].text == u"File access denied.");
            CHECK(seen[1].icon == BoxIcon::error);
            CHECK(readAll(logPath()) == before);
            CHECK(exists(logPath()) == c.savedBefore);
        } else {
            CHECK(seen[1].text == program);
            CHECK(seen[1].icon == BoxIcon::none);
            CHECK(readAll(logPath()).compare(0, before.size(), before) == 0);
            CHECK(wholeLines(readAll(logPath()), &lines));
            CHECK(lines == 2);
        }

        // Writable again, the next save goes on after the last whole line.
        REQUIRE(setMode(programFolder(), 0755));
        if (c.logReadOnly)
            REQUIRE(setMode(logPath(), 0644));
        CHECK(click(Form1->B4, 2).size() == 2);
        CHECK(readAll(logPath()).compare(0, before.size(), before) == 0);
        CHECK(wholeLines(readAll(logPath()), &lines));
        CHECK(lines == (c.denied ? int(c.savedBefore) + 1 : 3));
        CHECK(Form1->Timer1->Enabled());
    }
}

TEST_CASE("a disk that fills up during a save: the bytes that went down are taken back")
{
    Session session;
    REQUIRE(session.start(1).size() == 1);
    REQUIRE(runClock());
    REQUIRE(click(Form1->B4, 2).size() == 2);
    const std::string before = readAll(logPath());

    full::partial = 10;
    platform::setFileCalls(&full::kCalls);
    const std::vector<Modal> seen = click(Form1->B4, 2);
    platform::setFileCalls(nullptr);
    REQUIRE(seen.size() == 2);
    CHECK(seen[1].text == u"I/O error 112.");
    CHECK(seen[1].icon == BoxIcon::error);
    CHECK(readAll(logPath()) == before);

    CHECK(click(Form1->B4, 2).size() == 2);
    int lines = 0;
    CHECK(wholeLines(readAll(logPath()), &lines));
    CHECK(lines == 2);
    CHECK(readAll(logPath()).compare(0, before.size(), before) == 0);
}

TEST_CASE("a read-only database file")
{
    for (const bool beforeStart : { true, false }) {
        CAPTURE(beforeStart);
        Session session;
        const std::string db = session.source->path("ranklist.db");
        if (beforeStart)
            REQUIRE(setMode(db, 0444));
        // Reading a read-only database works: one login, no box, the row in the grid.
        const std::vector<Modal> started = session.start(1);
        REQUIRE(started.size() == 1);
        CHECK(gridRows() == 1);
        if (!beforeStart)
            REQUIRE(setMode(db, 0444));

        const std::vector<Modal> seen = click(Form1->B6, 1);
        if (beforeStart) {
            REQUIRE(seen.size() == 1);
            CHECK(seen[0].icon == BoxIcon::error);
            CHECK_MESSAGE(
                seen[0].text.find(u"readonly database") != std::u16string::npos, platform::toUtf8(seen[0].text));
            CHECK(session.source->rows().rowCount() == 1);
        } else {
            // The connection opened the file for writing before its mode changed, and keeps that.
            CHECK(seen.empty());
            CHECK(session.source->rows().rowCount() == 2);
        }
        CHECK(gridRows() == 0);
        CHECK(session.source->rows().cell(0, 2) == u"00:00:07");
    }
}

TEST_CASE("a process list the check cannot read: the shortcut is opened")
{
    for (const bool rootUnreadable : { true, false }) {
        CAPTURE(rootUnreadable);
        Session session;
        // A process root holding a running companion, which the check cannot see.
        const std::string root = session.source->path("proc");
        std::filesystem::create_directories(root + "/4242");
        std::ofstream(root + "/4242/cmdline", std::ios::binary) << std::string("/opt/bs5_.exe\0", 14);
        REQUIRE(launcher::IsProcessRunning(
            launcher::kCompanionProcess, [&] { return platform::linux_::processEntryNames(root); }));
        REQUIRE(setMode(rootUnreadable ? root : root + "/4242", 0));

        std::vector<std::u16string> opened;
        // A box would come inside the call: one standing by records it instead of leaving it open.
        std::vector<toolkit::testing::ModalAnswerer::Box> boxes;
        toolkit::testing::ModalAnswerer watch;
        watch.thenAcceptBox(&boxes);
        launcher::launchCompanion([&] { return platform::linux_::processEntryNames(root); },
            [&](const std::u16string* verb, const std::u16string& file) {
                opened.push_back((verb ? *verb : u"(default)") + u" " + file);
            });
        REQUIRE(setMode(rootUnreadable ? root : root + "/4242", 0755));
        CHECK(opened == std::vector<std::u16string> { u"(default) 泡泡.lnk" });
        CHECK(boxes.empty());
    }
}
