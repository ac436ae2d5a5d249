#pragma once

// What the Linux platform tests share: folders other accounts can reach, forked children that act as
// another user, and the steps of a save.

#include <doctest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "platform/io_error.h"
#include "support/reachable_temp.h"
#include "support/save_steps.h"
#include "support/portable_temp_folder.h"

namespace linuxtest {

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 1001; // uids without an account
constexpr uid_t kThird = 1002;

// "记录.txt"
inline const std::u16string kLogName = u"\u8BB0\u5F55.txt";
inline const std::string kLogNameUtf8 = "\xe8\xae\xb0\xe5\xbd\x95.txt";

// A folder of the test's own below a temp folder that every account can reach, itself open to them
// (0755) until a case says otherwise.
class SharedFolder : public testsupport::TempFolder
{
public:
    SharedFolder();
    std::string native(std::u16string_view name) const { return file(name).string(); }
};

// The test acts as other users only as root, as the suite runs: it fails otherwise, saying so.
#define REQUIRE_ROOT() REQUIRE_MESSAGE(::geteuid() == 0, "acting as other users needs root (the suite runs as root)")

struct ChildRun
{
    bool ran = false;
    std::string reason;              // why it did not
    std::vector<std::string> fields; // what the work returned
};

// Runs work in a forked child, which is single-threaded (unshare needs that) and may drop its
// privileges without touching the test. A child that dies, exits on its own or throws has not run,
// and says how in reason.
ChildRun inChild(const std::function<std::vector<std::string>()>& work);

// In a child as root: becomes uid (and the group of the same number) for good, in groups besides.
void becomeUser(uid_t uid, const std::vector<gid_t>& groups = {});

// Runs command as uid (group the same number) in groups besides; its exit status.
int runAs(uid_t uid, const std::vector<std::string>& command, const std::vector<gid_t>& groups = {});

using testsupport::SaveOutcome;

// A save's steps (testsupport::saveLine) for a path in the file system's bytes.
SaveOutcome save(const std::string& path, std::u16string_view line = u"00:00:09");

// Hands path (a link itself, not its target) to uid and the group of the same number; a file or
// folder also gets mode.
void chownPath(const std::string& path, uid_t uid, mode_t mode);

// Puts its own call in the place of the one through which paths are walked and opened: it counts
// the opens that could reach a file's content, and runs beforeOpen first.
struct OpenSpy
{
    OpenSpy();
    ~OpenSpy();
    OpenSpy(const OpenSpy&) = delete;
    OpenSpy& operator=(const OpenSpy&) = delete;

    // Opens for reading or writing, but for the create that never follows a link.
    static int contentOpens;
    static std::function<void(int folder, const char* name, int flags)> beforeOpen;
    static std::function<void(int folder, const char* name, int flags, int fd)> afterOpen;
};

} // namespace linuxtest
