// The shell's open on Linux: xdg-open from the absolute folders of PATH, started detached, with our
// environment but for a PATH that names no folder relative to the current one.
#include <doctest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shell_open.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/recording_opener.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

// No child of ours is left, neither running nor a zombie.
bool hasNoChildren()
{
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A folder of the test's own with a recording opener in bin/, the current folder in "work 工作" below it
// (not the folder the test started in), and a descriptor left inheritable on purpose.
struct Fixture
{
    TempFolder folder;
    RecordingOpener opener { folder.file("bin") };
    std::string work;
    EnvironmentChange environment;

    Fixture()
    {
        for (const char* name : { "empty", "noexec", "work 工作" })
            makeFolders(folder.file(name));
        // Not executable: the search must go past it as execvp does.
        writeFile(folder.file("noexec/xdg-open"), readFile(opener.script()).value(), 0644);
        work = realPath(folder.file("work 工作"));
        environment.setCurrentFolder(work);
        setPath(folder.file("empty") + ":" + folder.file("noexec") + ":" + opener.folder() + ":/usr/bin:/bin");
        const int fd = open("/dev/null", O_RDONLY);
        REQUIRE(fd >= 0);
        REQUIRE(dup2(fd, RecordingOpener::kLeakedFd) == RecordingOpener::kLeakedFd);
        close(fd);
    }
    ~Fixture() { close(RecordingOpener::kLeakedFd); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    void setPath(const std::string& path) { environment.set("PATH", path.c_str()); }

    // Executable copies of the recording opener, where no opener may be taken from.
    void plantOpener(const std::string& path) { writeFile(path, readFile(opener.script()).value(), 0755); }
};

std::vector<std::string> argumentsOf(const std::vector<RecordingOpener::Record>& records)
{
    std::vector<std::string> arguments;
    for (const RecordingOpener::Record& record : records) {
        for (const std::string& argument : record.arguments)
            arguments.push_back(argument);
    }
    return arguments;
}

// Our environment as the opener should get it: every entry as it is, in its place, PATH's value
// replaced by the given one.
std::string environmentWithPath(const std::string& path)
{
    std::string expected;
    bool pathSeen = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("PATH=", 0) == 0) {
            if (!pathSeen)
                expected += "PATH=" + path + '\0';
            pathSeen = true;
            continue;
        }
        expected += text + '\0';
    }
    return expected;
}

} // namespace

TEST_CASE("the default verbs start the opener on the bare name, detached, without our descriptors")
{
    const std::u16string empty, open = u"open", capitalised = u"Open";
    for (const std::u16string* verb : { static_cast<const std::u16string*>(nullptr), &empty, &open, &capitalised }) {
        CAPTURE((verb ? *verb : u"(null)"));
        Fixture f;
        platform::shellOpen(verb, u"记录.txt");
        // The middle child has been reaped, and the opener is not ours: no zombie is ever left.
        CHECK(hasNoChildren());

        const std::vector<RecordingOpener::Record> records = f.opener.waitForRecords();
        REQUIRE(records.size() == 1);
        const RecordingOpener::Record& record = records[0];
        CHECK(record.folder == f.work);
        CHECK(record.arguments == std::vector<std::string> { "记录.txt" });
        CHECK(record.parent != getpid());
        CHECK(record.session != getsid(0));
        CHECK_FALSE(record.gotLeakedFd);
    }
}

TEST_CASE("another verb opens nothing")
{
    Fixture f;
    const std::u16string print = u"print";
    platform::shellOpen(&print, u"记录.txt");
    // A default open after it is the only record: the opener runs once per call, in call order or not.
    platform::shellOpen(nullptr, u"after");
    CHECK(argumentsOf(f.opener.waitForRecords()) == std::vector<std::string> { "after" });
}

TEST_CASE("without an opener on PATH nothing starts, and the current folder's is no candidate")
{
    Fixture f;
    f.setPath(f.folder.file("empty") + ":" + f.folder.file("noexec"));
    platform::shellOpen(nullptr, u"泡泡.lnk");
    CHECK(hasNoChildren());

    // Still working afterwards.
    f.plantOpener(f.work + "/xdg-open");
    f.setPath(f.folder.file("empty"));
    platform::shellOpen(nullptr, u"cwd");
    f.setPath(f.opener.folder());
    platform::shellOpen(nullptr, u"found");
    // A planted opener would have run first, so its record would be there by the time this one's is.
    CHECK(argumentsOf(f.opener.waitForRecords()) == std::vector<std::string> { "found" });
}

TEST_CASE("empty and relative PATH elements are never searched for the opener")
{
    for (const std::string path : { "", ":empty-abs", "empty-abs:", "empty-abs::empty-abs", ".", "rel", "./rel" }) {
        CAPTURE(path);
        Fixture f;
        // Openers planted in the current folder and in a folder below it.
        makeFolders(f.work + "/rel");
        f.plantOpener(f.work + "/xdg-open");
        f.plantOpener(f.work + "/rel/xdg-open");
        std::string shape = path;
        for (std::size_t at; (at = shape.find("empty-abs")) != std::string::npos;)
            shape.replace(at, 9, f.folder.file("empty"));
        f.setPath(shape);
        platform::shellOpen(nullptr, u"planted");

        // The same folder named absolutely is searched.
        f.setPath(f.work + "/rel");
        platform::shellOpen(nullptr, u"found");
        CHECK(argumentsOf(f.opener.waitForRecords()) == std::vector<std::string> { "found" });
    }
}

// The opener is a script that runs helpers by their bare names: with our PATH passed on as it is, an
// empty or relative element would have it take them from the current folder.
TEST_CASE("the opener gets PATH without empty or relative elements, and the rest of our environment as it is")
{
    struct Case
    {
        const char* path; // BIN stands for the opener's folder
        const char* passed;
    };
    const Case cases[] = {
        { ":BIN:/usr/bin:/bin", "BIN:/usr/bin:/bin" },
        { ".:BIN:/usr/bin:/bin", "BIN:/usr/bin:/bin" },
        { "BIN:/usr/bin:/bin:", "BIN:/usr/bin:/bin" },
        { "BIN::/usr/bin:/bin", "BIN:/usr/bin:/bin" },
        { "rel:BIN:./x:../y:/usr/bin::", "BIN:/usr/bin" },
        { "BIN:/usr/bin:/bin", "BIN:/usr/bin:/bin" },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.path));
        Fixture f;
        const auto withBin = [&](std::string text) {
            for (std::size_t at; (at = text.find("BIN")) != std::string::npos;)
                text.replace(at, 3, f.opener.folder());
            return text;
        };
        f.setPath(withBin(c.path));
        // Values that a careless copy would lose or change.
        f.environment.set("STOPWATCH_TEST_EMPTY", "");
        f.environment.set("STOPWATCH_TEST_ODD", "a=b:c\nd PATH=. 泡泡");
        f.environment.set("STOPWATCH_TEST_NOT_PATH", ".:rel");
        const std::string expected = environmentWithPath(withBin(c.passed));

        platform::shellOpen(nullptr, u"记录.txt");
        const std::vector<RecordingOpener::Record> records = f.opener.waitForRecords();
        REQUIRE(records.size() == 1);
        CHECK(records[0].environment == expected);
    }
}

namespace {

// Orphans come to us rather than to init, so a test can wait until every process the opener started
// has ended.
class Subreaper
{
public:
    Subreaper() { REQUIRE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0); }
    ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;

    // Reaps every descendant as it ends; false when some still run after 20 s.
    static bool reapAll()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t pid = waitpid(-1, nullptr, WNOHANG);
            if (pid < 0 && errno == ECHILD)
                return true;
            if (pid == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

} // namespace

TEST_CASE("the system's xdg-open runs no helper planted in the current folder")
{
    const char* const xdgOpen = "/usr/bin/xdg-open";
    REQUIRE_MESSAGE(access(xdgOpen, X_OK) == 0, "xdg-open is not installed (xdg-utils)");
    struct Case
    {
        const char* path;
        const char* desktop; // XDG_CURRENT_DESKTOP; null: none, so xdg-open probes for one
    };
    const Case cases[] = {
        { ":/usr/bin:/bin", nullptr },
        { ".:/usr/bin:/bin", nullptr },
        { "/usr/bin:/bin:", nullptr },
        { "/usr/bin::/bin", nullptr },
        { ":/usr/bin:/bin", "GNOME" },
        { "/usr/bin:/bin:", "GNOME" },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.path));
        CAPTURE(std::string(c.desktop ? c.desktop : "(none)"));
        Fixture f;
        // Helpers that xdg-open runs by name (grep, which and sed in every case, gio on GNOME,
        // run-mailcap without a desktop), each noting in planted.log that it ran.
        const std::string planted = f.folder.file("planted.log");
        for (const char* helper : { "gio", "grep", "run-mailcap", "which", "sed", "xdg-mime", "mimeopen" }) {
            writeFile(
                f.work + "/" + helper, "#!/bin/sh\necho \"" + std::string(helper) + "\" >>'" + planted + "'\n", 0755);
        }
        writeFile(f.work + "/记录.txt", "a log\n");
        // The last resort of a desktop-less xdg-open, which shows that it ran through to its end.
        const std::string browsed = f.folder.file("browsed.log");
        writeFile(f.folder.file("browser"), "#!/bin/sh\necho \"$1\" >'" + browsed + "'\n", 0755);
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                 "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS" })
            f.environment.set(name, nullptr);
        f.environment.set("XDG_CURRENT_DESKTOP", c.desktop);
        f.environment.set("BROWSER", f.folder.file("browser").c_str());
        f.setPath(c.path);

        const Subreaper subreaper;
        platform::shellOpen(nullptr, u"记录.txt");
        REQUIRE(Subreaper::reapAll());
        CHECK(readFile(planted).value_or("") == "");
        if (!c.desktop)
            CHECK(readFile(browsed).value_or("(the browser did not run)") == "记录.txt\n");
    }
}
