#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Real processes for the tests: each runs `program` (a link to sleep) with the given argv[0] as `exec -a`
// does, and is killed and reaped by its pid when the set goes.
class ChildProcesses
{
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;
    ~ChildProcesses();

    // The child's pid; when this returns the exec has happened and /proc shows the child's command line
    // (throws when that takes over 5 s).
    pid_t start(const std::string& program, const std::string& argv0);
    // The same, run as another account (the caller must be root).
    pid_t startAs(uid_t uid, gid_t gid, const std::string& program, const std::string& argv0);
    // Kills the child and leaves it unreaped, waiting until the kernel shows it as a zombie.
    void killLeavingZombie(pid_t pid);
    void stopAll();

private:
    std::vector<pid_t> m_pids;
};

// A symlink dir/name to sleep; its comm is name (cut to 15 bytes).
std::string linkSleepAs(const std::string& dir, const std::string& name);

// The ways a running companion shows in the process list: its file's name in either case, or the
// Windows path a compatibility layer gives as argv[0] while the file is named otherwise.
struct CompanionStart
{
    const char* file;
    const char* argv0; // null: the file's path
};
inline constexpr CompanionStart kCompanionStarts[] = {
    { "bs5_.exe", nullptr },
    { "BS5_.EXE", nullptr },
    { "wine64-preloader", "C:\\Program Files\\BS5_.EXE" },
    { "game", "C:\\Games\\bs5_.exe" },
};

// Starts a companion so, as a link to sleep in folder; its pid.
pid_t startCompanion(ChildProcesses& children, const std::string& folder, const CompanionStart& start);
