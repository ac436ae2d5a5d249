#include "support/child_processes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string readCmdline(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// posix_spawn returns once the exec has replaced the child's memory, but the kernel fills in the new
// command line (and the name the process list shows) a moment later: until then /proc reads it empty.
// Empty when it shows, else what went wrong. A child that ended is left unreaped, for stopAll.
std::string waitForCmdline(pid_t pid, const std::string& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string seen;
    while ((seen = readCmdline(pid)) != expected) {
        siginfo_t info {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return "ended before its command line was filled";
        if (std::chrono::steady_clock::now() > deadline)
            return "did not show its command line within 5 s (it reads " + std::to_string(seen.size()) + " bytes)";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
}

} // namespace

ChildProcesses::~ChildProcesses()
{
    stopAll();
}

pid_t ChildProcesses::start(const std::string& program, const std::string& argv0)
{
    return startAs(geteuid(), getegid(), program, argv0);
}

pid_t ChildProcesses::startAs(uid_t uid, gid_t gid, const std::string& program, const std::string& argv0)
{
    std::string arg0 = argv0;
    std::string seconds = "600";
    char* const argv[] = { arg0.data(), seconds.data(), nullptr };
    pid_t pid = 0;
    if (uid == geteuid() && gid == getegid()) {
        const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
        if (rc != 0)
            throw std::runtime_error("posix_spawn " + program + " failed: " + std::to_string(rc));
    } else {
        // posix_spawn cannot change the account. Async-signal-safe calls only after the fork.
        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0)
                execve(program.c_str(), argv, environ);
            _exit(127);
        }
    }
    m_pids.push_back(pid);
    if (const std::string problem = waitForCmdline(pid, arg0 + '\0' + seconds + '\0'); !problem.empty())
        throw std::runtime_error("child " + std::to_string(pid) + " (" + program + ") " + problem);
    return pid;
}

void ChildProcesses::killLeavingZombie(pid_t pid)
{
    kill(pid, SIGKILL);
    for (int i = 0; i < 1000; ++i) {
        siginfo_t info {};
        // WNOWAIT looks without reaping.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0)
            return;
        if (errno != EINTR)
            break;
    }
    throw std::runtime_error("child did not end");
}

void ChildProcesses::stopAll()
{
    for (const pid_t pid : m_pids) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    m_pids.clear();
}

std::string linkSleepAs(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    if (symlink("/usr/bin/sleep", path.c_str()) != 0 && errno != EEXIST)
        throw std::runtime_error("symlink " + path + " failed");
    return path;
}

pid_t startCompanion(ChildProcesses& children, const std::string& folder, const CompanionStart& start)
{
    const std::string program = linkSleepAs(folder, start.file);
    return children.start(program, start.argv0 ? start.argv0 : program);
}
