// The walk of /proc that gives the process list's entry names. Runs in a process namespace of its
// own: only the children it starts are there besides itself.
#include <doctest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/linux/process_snapshot.h"
#include "platform/process_snapshot.h"
#include "platform/utf.h"
#include "support/child_processes.h"
#include "support/doctest_text.h"
#include "support/temp_folder.h"

namespace {

bool listed(const std::u16string& name, const std::vector<std::u16string>& names = platform::processEntryNames())
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A name of this run's own, so that no other process can make a check pass.
std::string uniqueName(const std::string& stem)
{
    return stem + "-" + std::to_string(getpid()) + ".exe";
}

} // namespace

TEST_CASE("a running process is listed by the leaf of its argv[0], else by its short name")
{
    struct Case
    {
        const char* name;
        std::string linkName;
        std::string argv0; // "@" stands for the link's own path
        std::u16string entryName;
    };
    const std::string own = uniqueName("b");
    const std::u16string ownName = platform::toUtf16(own);
    const Case cases[] = {
        { "run by its path", own, "@", ownName },
        { "Windows path from a compatibility layer", "wine-preloader", "C:\\Games\\bs5_.exe", u"C:\\Games\\bs5_.exe" },
        { "empty argv[0] falls back to comm", own, "", ownName },
        { "argv[0] ending in a slash falls back to comm", own, "/opt/x/", ownName },
        { "comm is cut to 15 bytes", "companion-long-name.exe", "", u"companion-long-" },
        { "invalid UTF-8 becomes U+FFFD", own, "/opt/" + own + "\xff\xfe", ownName + u"\uFFFD\uFFFD" },
        { "UTF-8 name", own, "/opt/泡泡/泡泡" + own, u"泡泡" + ownName },
        { "leaf taken before the cap", own, "/" + std::string(300, 'd') + "/" + own, ownName },
        { "over-long name cut to 260 units", own, std::string(300, 'n'), std::u16string(260, u'n') },
        // 3 bytes but 1 code unit each: the cap counts UTF-16 units, not bytes.
        { "over-long CJK name cut to 260 units", own, platform::toUtf8(std::u16string(300, u'泡')),
            std::u16string(260, u'泡') },
    };
    TempFolder folder;
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        ChildProcesses children;
        const std::string link = linkSleepAs(folder.path(), c.linkName);
        children.start(link, c.argv0 == "@" ? link : c.argv0);

        const std::vector<std::u16string> names = platform::processEntryNames();
        CHECK(listed(c.entryName, names));
        for (const std::u16string& name : names)
            CHECK(name.size() <= platform::kProcessNameLimit);
    }
}

// Known by its argv[0] alone: right after the spawn the kernel may not have filled in the command line
// yet, and a check made at once would pass or fail by luck unless the fixture waits for it.
TEST_CASE("a child is listed as soon as it has started")
{
    TempFolder folder;
    const std::string link = linkSleepAs(folder.path(), "wine64");
    for (int i = 0; i < 30; ++i) {
        ChildProcesses children;
        const std::string name = "C:\\Games\\" + uniqueName("c" + std::to_string(i));
        const pid_t pid = children.start(link, name);
        REQUIRE(readFile("/proc/" + std::to_string(pid) + "/cmdline") == name + '\0' + "600" + '\0');
        CHECK_MESSAGE(listed(platform::toUtf16(name)), name);
    }
}

TEST_CASE("a process that has ended is not listed, though its zombie is still in /proc")
{
    TempFolder folder;
    const std::string own = uniqueName("z");
    const std::string link = linkSleepAs(folder.path(), own);
    ChildProcesses children;
    const pid_t pid = children.start(link, link);
    CHECK(listed(platform::toUtf16(own)));
    children.killLeavingZombie(pid);
    REQUIRE(readFile("/proc/" + std::to_string(pid) + "/stat").has_value());
    CHECK_FALSE(listed(platform::toUtf16(own)));
}

TEST_CASE("the entries of a process root: argv[0], else comm unless a zombie's; no other folders")
{
    TempFolder root;
    const auto process = [&](const std::string& pid, const char* cmdline, std::size_t cmdlineSize, const char* stat,
                             const char* comm) {
        makeFolders(root.file(pid));
        if (cmdline != nullptr)
            writeFile(root.file(pid + "/cmdline"), std::string_view(cmdline, cmdlineSize));
        if (stat != nullptr)
            writeFile(root.file(pid + "/stat"), stat);
        if (comm != nullptr)
            writeFile(root.file(pid + "/comm"), comm);
    };
    process("10", "/usr/bin/app\0--flag\0", 20, "10 (app) S 1", "app\n");
    process("20", "", 0, "20 (kthreadd) S 0", "kthreadd\n");
    process("30", "", 0, "30 (gone) Z 1", "gone\n");
    // The short name may hold ") Z": the state is the letter after the last ")".
    process("40", "", 0, "40 (odd) Z) S 1", "odd) Z\n");
    process("50", nullptr, 0, nullptr, nullptr); // vanished between the listing and the read
    process("60", "C:\\Games\\bs5_.exe\0", 18, nullptr, nullptr);
    process("self", "self\0", 5, "1 (self) S 0", "self\n");
    process("7a", "7a\0", 3, "1 (7a) S 0", "7a\n");
    writeFile(root.file("uptime"), "1.0 1.0\n");

    std::vector<std::u16string> names = platform::linux_::processEntryNames(root.path());
    std::sort(names.begin(), names.end());
    const std::vector<std::u16string> expected { u"C:\\Games\\bs5_.exe", u"app", u"kthreadd", u"odd) Z" };
    CHECK(names == expected);
}

TEST_CASE("a process root that cannot be read gives the empty list")
{
    TempFolder folder;
    writeFile(folder.file("file"), "not a folder");
    for (const std::string& root : { folder.file("missing"), folder.file("file"), std::string() }) {
        CAPTURE(root);
        CHECK(platform::linux_::processEntryNames(root).empty());
    }
}
