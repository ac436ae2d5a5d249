// The companion check over the system's process list and the start button's work, with a recording
// xdg-open. Runs in a process namespace of its own, so the only companions are the ones it starts.
#include <doctest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/launcher.h"
#include "platform/linux/process_snapshot.h"
#include "platform/process_snapshot.h"
#include "platform/shell_open.h"
#include "platform/utf.h"
#include "support/child_processes.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/recording_opener.h"
#include "support/temp_folder.h"

namespace {

// The recording opener first on PATH, and a current folder of the test's own, not the program's.
struct Fixture
{
    TempFolder folder;
    RecordingOpener opener { folder.file("bin") };
    std::string work;
    EnvironmentChange environment;
    ChildProcesses companions;

    Fixture()
    {
        makeFolders(folder.file("work 工作"));
        work = realPath(folder.file("work 工作"));
        environment.setCurrentFolder(work);
        environment.set("PATH", opener.folder() + ":/usr/bin:/bin");
    }

    // What the opener was asked to open, once the opens so far have come.
    std::vector<std::string> opened(std::size_t expected = 1) const
    {
        std::vector<std::string> files;
        for (const RecordingOpener::Record& record : opener.waitForRecords(expected)) {
            CHECK(record.folder == work);
            for (const std::string& argument : record.arguments)
                files.push_back(argument);
        }
        return files;
    }
};

const std::vector<std::string> kShortcutOpened { "泡泡.lnk" };

std::string uniqueName(const std::string& stem)
{
    return stem + "-" + std::to_string(getpid()) + ".exe";
}

} // namespace

TEST_CASE("with no companion running the start button opens the shortcut in the current folder")
{
    Fixture f;
    REQUIRE_FALSE(launcher::IsProcessRunning(launcher::kCompanionProcess));
    launcher::launchCompanion();
    CHECK(f.opened() == kShortcutOpened);
}

TEST_CASE("while a companion runs the start button opens nothing; once it has gone it opens again")
{
    Fixture f;
    for (const CompanionStart& start : kCompanionStarts) {
        CAPTURE(std::string(start.file));
        startCompanion(f.companions, f.folder.path(), start);
        int opened = 0;
        launcher::launchCompanion(
            platform::processEntryNames, [&](const std::u16string*, const std::u16string&) { ++opened; });
        CHECK(opened == 0);
        // The real opener too: it must not run.
        launcher::launchCompanion();
        f.companions.stopAll();
    }
    // Once the companion has gone, the next click is the only one that opens.
    launcher::launchCompanion();
    CHECK(f.opened() == kShortcutOpened);
}

TEST_CASE("the check sees a companion while it runs, by its file name or a Windows argv[0], and not after")
{
    TempFolder folder;
    ChildProcesses children;
    const std::u16string own = platform::toUtf16(uniqueName("bs5"));
    CHECK_FALSE(launcher::IsProcessRunning(own));

    const std::string link = linkSleepAs(folder.path(), uniqueName("bs5"));
    children.start(link, link);
    CHECK(launcher::IsProcessRunning(own));
    CHECK(launcher::IsProcessRunning(u"BS5-" + platform::toUtf16(std::to_string(getpid())) + u".EXE"));
    children.stopAll();
    CHECK_FALSE(launcher::IsProcessRunning(own));

    children.start(linkSleepAs(folder.path(), "wine64"), "C:\\Games\\" + uniqueName("bs5"));
    CHECK(launcher::IsProcessRunning(own));
    children.stopAll();
    CHECK_FALSE(launcher::IsProcessRunning(own));
}

TEST_CASE("no snapshot: the check finds nothing and the start button opens the shortcut")
{
    Fixture f;
    writeFile(f.folder.file("file"), "not a folder");
    const std::vector<std::string> roots { f.folder.file("missing"), f.folder.file("file"), std::string() };
    for (const std::string& root : roots) {
        CAPTURE(root);
        const auto snapshot = [&] { return platform::linux_::processEntryNames(root); };
        CHECK_FALSE(launcher::IsProcessRunning(launcher::kCompanionProcess, snapshot));
        launcher::launchCompanion(snapshot, platform::shellOpen);
    }
    CHECK(f.opened(roots.size()) == std::vector<std::string>(roots.size(), "泡泡.lnk"));
}
