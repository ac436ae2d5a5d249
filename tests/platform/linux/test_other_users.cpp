// The process list is the machine's, every user's processes in it: this test runs in the machine's
// own process namespace, unlike the others that look at the list.
#include <doctest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/process_snapshot.h"
#include "platform/utf.h"
#include "support/child_processes.h"
#include "support/doctest_text.h"
#include "support/temp_folder.h"

namespace {

constexpr uid_t kNobody = 65534;

// The real uid in /proc/PID/status; none when the process has gone.
std::optional<uid_t> ownerOf(const std::string& pid)
{
    const std::optional<std::string> status = readFile("/proc/" + pid + "/status");
    if (!status)
        return std::nullopt;
    const std::size_t at = status->find("\nUid:");
    if (at == std::string::npos)
        return std::nullopt;
    uid_t uid = 0;
    std::istringstream(status->substr(at + 5)) >> uid;
    return uid;
}

struct OtherProcess
{
    std::string pid;
    std::u16string name;
};

// A process of another account whose argv[0] names it, for a test run without the right to start one.
std::optional<OtherProcess> someOtherUsersProcess()
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || ownerOf(pid).value_or(getuid()) == getuid())
            continue;
        const std::string argv0 = readFile("/proc/" + pid + "/cmdline").value_or("").c_str();
        const std::string leaf = argv0.substr(argv0.find_last_of('/') + 1);
        if (!leaf.empty())
            return OtherProcess { pid, platform::toUtf16(leaf) };
    }
    return std::nullopt;
}

} // namespace

TEST_CASE("the process list holds the processes of other users")
{
    ChildProcesses children;
    OtherProcess other;
    if (geteuid() == 0) {
        other.name = platform::toUtf16("other-user-" + std::to_string(getpid()) + ".exe");
        other.pid = std::to_string(children.startAs(kNobody, kNobody, "/usr/bin/sleep", platform::toUtf8(other.name)));
    } else {
        const std::optional<OtherProcess> found = someOtherUsersProcess();
        REQUIRE_MESSAGE(found, "no process of another user runs here: run the test as root, which starts one");
        other = *found;
    }
    REQUIRE(ownerOf(other.pid).has_value());
    CHECK(*ownerOf(other.pid) != getuid());

    const std::vector<std::u16string> names = platform::processEntryNames();
    CHECK(std::find(names.begin(), names.end(), other.name) != names.end());
}
