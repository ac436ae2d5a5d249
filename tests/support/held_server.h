#pragma once

// What the tests of bounded waits look at: the threads and sockets of this process, and the MariaDB
// test server of scripts/test held still with SIGSTOP, so that it takes every request and answers none.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace held {

inline QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of a task's stat after its name, from the state on (empty when the task is gone). The name
// may hold spaces and parentheses, so they start after its last ')'.
inline QList<QByteArray> statFields(const QString& task)
{
    const QByteArray stat = readProcFile(task + QStringLiteral("/stat"));
    return stat.isEmpty() ? QList<QByteArray>() : stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
}

// Threads nobody named: the main one and those of std::thread. Qt and GLib name theirs, and start and
// end them as they see fit (a pooled thread ends after 30 s idle), so they are not counted. Nor are
// threads on their way out: a joined thread stays listed for a moment after the join returns, because
// the kernel wakes the joiner before it takes the thread's entry away.
inline int threadCount()
{
    // PF_EXITING in the flags (the seventh field from the state) is set when a thread starts to exit,
    // before it wakes a joiner.
    const auto exiting = [](const QList<QByteArray>& fields) {
        constexpr unsigned long kExiting = 0x4;
        return fields.size() < 7 || (fields[6].toULong() & kExiting) != 0;
    };
    const QByteArray unnamed = readProcFile(QStringLiteral("/proc/self/comm"));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tasks.filePath(task);
        count += readProcFile(folder + QStringLiteral("/comm")) == unnamed && !exiting(statFields(folder)) ? 1 : 0;
    }
    return count;
}

inline int socketCount()
{
    int sockets = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n).startsWith("socket:"))
            ++sockets;
    }
    return sockets;
}

// Polls without running events, for tests without an application object.
template <typename Predicate> bool waitUntil(Predicate done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The server process of the control script in $STOPWATCH_TEST_MARIADB_CONTROL; 0 when unknown.
inline pid_t testServerPid()
{
    const QString folder = QFileInfo(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL")).absolutePath();
    QFile pidFile(folder + QStringLiteral("/launch.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(pidFile.readAll().trimmed().toInt());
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
        m_held = m_signalled && waitUntil([server] { return allStopped(server); }, 5000);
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
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
        const QStringList listed = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : listed) {
            const QList<QByteArray> fields = statFields(tasks.filePath(task));
            // Stopped, or exited (or gone meanwhile) and so silent as well.
            if (!fields.isEmpty() && !QByteArrayList { "T", "t", "Z", "X" }.contains(fields[0]))
                return false;
        }
        return !listed.isEmpty();
    }

    pid_t m_server;
    int m_watch = -1;
    bool m_signalled = false;
    bool m_held = false;
};

} // namespace held
