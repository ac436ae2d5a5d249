// 查看 and 开始 through the window: each click asks the shell to open one bare name, resolved against
// the current folder, and changes nothing of the window. Runs in a process namespace of its own, so
// the only companions are the ones it starts.
#include <doctest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/time.h"
#include "launcher/launcher.h"
#include "support/child_processes.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"
#include "support/main_window.h"
#include "support/recording_opener.h"
#include "support/temp_folder.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

namespace {

// Our children by the kernel's account: the ppid field follows the last ")" of /proc/PID/stat.
std::set<pid_t> childrenOfThisProcess()
{
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readFile("/proc/" + name + "/stat").value_or("");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        // ") S PPID ...": the state, then the parent.
        if (std::stoi(stat.substr(close + 4)) == getpid())
            children.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

// The opener is started detached (a middle child that leaves at once). As a subreaper this process
// adopts it, so right after a click every opener the click started is a child of ours: counting them
// needs no waiting, and each record is complete once its opener has been reaped.
struct Window
{
    TempFolder folder;
    RecordingOpener opener { folder.file("bin") };
    std::string work;
    EnvironmentChange environment;
    MainWindow window;

    Window()
    {
        REQUIRE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0);
        environment.set("PATH", opener.folder() + ":/usr/bin:/bin");
        // Not the program's folder: the names are resolved against the current directory.
        makeFolders(folder.file("当前 folder"));
        work = realPath(folder.file("当前 folder"));
        environment.setCurrentFolder(work);
        REQUIRE(window.open());
        REQUIRE(childrenOfThisProcess().empty());
    }

    struct Opened
    {
        std::string folder;
        std::vector<std::string> files;
        bool operator==(const Opened&) const = default;
    };

    // The openers among our children (known companions left out), each reaped, with what it opened.
    std::vector<Opened> reapOpeners(const std::set<pid_t>& companions = {}) const
    {
        std::vector<Opened> opened;
        for (const pid_t pid : childrenOfThisProcess()) {
            if (companions.count(pid))
                continue;
            // Bounded: a stray child that is no opener must fail the test, not hang it.
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            pid_t reaped = 0;
            while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (reaped == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            const std::optional<RecordingOpener::Record> record = opener.record(pid);
            opened.push_back(record ? Opened { record->folder, record->arguments }
                                    : Opened { "no record, exit status " + std::to_string(status), {} });
        }
        return opened;
    }
};

// Form1 belongs to the application object, which outlives the cases.
Window& window()
{
    static Window* const opened = new Window;
    return *opened;
}

} // namespace

TEST_CASE("查看 and 开始 open one bare name from the current folder and change nothing of the window")
{
    Window& w = window();
    struct Case
    {
        const char* name;
        TButton* button;
        bool running;
        std::string file;
    };
    const Case cases[] = {
        { "查看 before a run", Form1->B5, false, "记录.txt" },
        { "查看 while running", Form1->B5, true, "记录.txt" },
        { "开始 without companion", Form1->BtnRun, false, "泡泡.lnk" },
        { "开始 while running", Form1->BtnRun, true, "泡泡.lnk" },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        REQUIRE_FALSE(launcher::IsProcessRunning(launcher::kCompanionProcess));
        if (c.running)
            click(*Form1->B1);
        const std::u16string title = shownTitle(*Form1);
        const std::u16string b2 = shownText(*Form1->B2);

        CHECK(clickAnsweringBoxes(c.button, 0).empty());
        CHECK(w.reapOpeners() == std::vector<Window::Opened> { { w.work, { c.file } } });

        // Nothing of the window changed; a run goes on.
        CHECK(shownTitle(*Form1) == title);
        CHECK(shownText(*Form1->B2) == b2);
        CHECK(shownEnabled(*Form1->B1) == !c.running);
        if (c.running) {
            click(*Form1->B3);
            click(*Form1->B3);
        }
    }
}

TEST_CASE("开始 opens nothing while a companion runs, and the shortcut once it has gone")
{
    Window& w = window();
    for (const CompanionStart& start : kCompanionStarts) {
        CAPTURE(std::string(start.file));
        ChildProcesses companions;
        const pid_t companion = startCompanion(companions, w.folder.path(), start);

        CHECK(clickAnsweringBoxes(Form1->BtnRun, 0).empty());
        CHECK(clickAnsweringBoxes(Form1->BtnRun, 0).empty());
        CHECK(w.reapOpeners({ companion }).empty());

        companions.stopAll();
        click(*Form1->BtnRun);
        CHECK(w.reapOpeners() == std::vector<Window::Opened> { { w.work, { "泡泡.lnk" } } });
    }
}
