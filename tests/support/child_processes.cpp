#include "support/child_processes.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcesses::~ChildProcesses()
{
    stopAll();
}

pid_t ChildProcesses::start(const std::string& program, const std::string& argv0)
{
    std::string arg0 = argv0;
    std::string seconds = "600";
    char* const argv[] = { arg0.data(), seconds.data(), nullptr };
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0)
        throw std::runtime_error("posix_spawn " + program + " failed: " + std::to_string(rc));
    m_pids.push_back(pid);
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
