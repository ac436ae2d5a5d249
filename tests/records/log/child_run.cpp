#include "child_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

} // namespace

ChildRun inChild(const std::function<QByteArrayList()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        qFatal("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        // One hex line per field after "ran"; a skip or failure says why.
        QByteArray report = "ran\n";
        int status = 0;
        try {
            for (const QByteArray& field : work())
                report += field.toHex() + "\n";
        } catch (const Unavailable& e) {
            report = "skip " + e.reason;
        } catch (const std::exception& e) {
            report = QByteArray("fail: the child threw ") + e.what();
            status = 1;
        }
        writeAll(fds[1], report);
        ::_exit(status);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    ChildRun run;
    if (WIFSIGNALED(status)) {
        run.reason = "the child died of signal " + QByteArray::number(WTERMSIG(status)) + " ("
            + ::strsignal(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.reason = "the child exited with status " + QByteArray::number(WEXITSTATUS(status)) + ": " + report;
    } else if (report.startsWith("skip ")) {
        run.outcome = ChildRun::Outcome::Skipped;
        run.reason = report.mid(5);
    } else if (!report.startsWith("ran\n")) {
        run.reason = "the child ended without a report";
    } else {
        run.outcome = ChildRun::Outcome::Ran;
        run.fields = report.mid(4).split('\n');
        run.fields.removeLast();
        for (QByteArray& field : run.fields)
            field = QByteArray::fromHex(field);
    }
    return run;
}

void becomeUser(uid_t uid)
{
    if (::geteuid() != 0)
        throw Unavailable { "acting as another user needs root" };
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        throw std::runtime_error("cannot become user " + std::to_string(uid) + ": " + std::strerror(errno));
}
