#pragma once

// What the tests of bounded waits look at: the threads and sockets of this process, and the MariaDB
// test server of scripts/test held still with SIGSTOP, so that it takes every request and answers none.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.h"
#include "support/wait.h"

namespace held {

// The fields of a task's stat after its name, from the state on (empty when the task is gone). The name
// may hold spaces and parentheses, so they start after its last ')'.
inline std::vector<std::string> statFields(const std::string& task)
{
    const std::string stat = readFile(task + "/stat").value_or("");
    std::vector<std::string> fields;
    if (stat.empty())
        return fields;
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Threads nobody named: the main one and those of std::thread. Qt and GLib name theirs, and start and
// end them as they see fit (a pooled thread ends after 30 s idle), so they are not counted. Nor are
// threads on their way out: a joined thread stays listed for a moment after the join returns, because
// the kernel wakes the joiner before it takes the thread's entry away.
inline int threadCount()
{
    // PF_EXITING in the flags (the seventh field from the state) is set when a thread starts to exit,
    // before it wakes a joiner.
    const auto exiting = [](const std::vector<std::string>& fields) {
        constexpr unsigned long kExiting = 0x4;
        return fields.size() < 7 || (std::stoul(fields[6]) & kExiting) != 0;
    };
    const std::optional<std::string> unnamed = readFile("/proc/self/comm");
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string folder = task.path().string();
        count += readFile(folder + "/comm") == unnamed && !exiting(statFields(folder)) ? 1 : 0;
    }
    return count;
}

inline int socketCount()
{
    int sockets = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The iterator's own descriptor may be gone by the time it is read.
        if (std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// The server process of the control script in $STOPWATCH_TEST_MARIADB_CONTROL; 0 when unknown.
inline pid_t testServerPid()
{
    const char* control = std::getenv("STOPWATCH_TEST_MARIADB_CONTROL");
    if (control == nullptr)
        return 0;
    const std::string folder = std::filesystem::absolute(control).parent_path().string();
    return static_cast<pid_t>(std::atoi(readFile(folder + "/launch.pid").value_or("0").c_str()));
}

// Holds the server still (SIGSTOP) from construction to release() or destruction. A watcher process
// continues it once this process lets go of a pipe, which it does also when it crashes or is killed:
// a failed or aborted test never leaves the shared server frozen for the tests after it.
class HeldServer
{
public:
    explicit HeldServer(pid_t server)
        : m_server(server)
    {
        int ends[2];
        if (server <= 0 || ::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        if (child == 0) {
            // Only async-signal-safe calls from here. A second fork takes the watcher out of the test's
            // process tree, which whatever ends the test may take down as a whole.
            if (::fork() != 0)
                ::_exit(0);
            ::dup2(ends[0], STDIN_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // Nothing else of the test's, its database links above all, may live on in here.
            ::close_range(3, ~0U, 0);
            char byte;
            ssize_t got;
            do
                got = ::read(STDIN_FILENO, &byte, 1);
            while (got > 0 || (got < 0 && errno == EINTR));
            ::kill(server, SIGCONT);
            ::_exit(0);
        }
        ::close(ends[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        m_watch = ends[1];
        // SIGSTOP only asks: a server thread already at work may still answer a request sent right after
        // kill returns. Held means every thread of the server has stopped.
        m_signalled = ::kill(server, SIGSTOP) == 0;
        m_held = m_signalled && waitUntil([server] { return allStopped(server); }, std::chrono::seconds(5));
    }
    ~HeldServer() { release(); }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (m_signalled)
            ::kill(m_server, SIGCONT);
        m_signalled = m_held = false;
        if (m_watch >= 0)
            ::close(m_watch);
        m_watch = -1;
    }

private:
    static bool allStopped(pid_t process)
    {
        std::error_code error;
        bool listed = false;
        for (const auto& task :
            std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
            listed = true;
            const std::vector<std::string> fields = statFields(task.path().string());
            // Stopped, or exited (or gone meanwhile) and so silent as well.
            if (!fields.empty() && fields[0] != "T" && fields[0] != "t" && fields[0] != "Z" && fields[0] != "X")
                return false;
        }
        return listed;
    }

    pid_t m_server;
    int m_watch = -1;
    bool m_signalled = false;
    bool m_held = false;
};

} // namespace held
