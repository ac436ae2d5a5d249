// The shell's open on Linux: xdg-open from the absolute folders of PATH, started detached.
#include <doctest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shell_open.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/recording_opener.h"
#include "support/temp_folder.h"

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
