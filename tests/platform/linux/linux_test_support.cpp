#include "linux_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/linux/path_walk.h"
#include "platform/utf.h"

namespace linuxtest {
namespace {

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

std::string unhex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

SharedFolder::SharedFolder()
    : TempFolder(testsupport::reachableTempFolder())
{
    std::filesystem::permissions(path(), std::filesystem::perms(0755));
}

ChildRun inChild(const std::function<std::vector<std::string>()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        // One hex line per field after "ran"; a failure says why.
        std::string report = "ran\n";
        int status = 0;
        try {
            for (const std::string& field : work())
                report += hex(field) + "\n";
        } catch (const std::exception& e) {
            report = std::string("the child threw: ") + e.what();
            status = 1;
        }
        writeAll(fds[1], report);
        ::_exit(status);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    ChildRun run;
    if (WIFSIGNALED(status)) {
        run.reason = "the child died of signal " + std::to_string(WTERMSIG(status)) + " ("
            + ::strsignal(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.reason = "the child exited with status " + std::to_string(WEXITSTATUS(status)) + ": " + report;
    } else if (report.rfind("ran\n", 0) != 0) {
        run.reason = "the child ended without a report";
    } else {
        run.ran = true;
        std::size_t start = 4;
        for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
            run.fields.push_back(unhex(report.substr(start, end - start)));
    }
    return run;
}

void becomeUser(uid_t uid, const std::vector<gid_t>& groups)
{
    if (::geteuid() != 0)
        throw std::runtime_error("acting as another user needs root");
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(uid, uid, uid) != 0
        || ::setresuid(uid, uid, uid) != 0)
        throw std::runtime_error("cannot become user " + std::to_string(uid) + ": " + std::strerror(errno));
}

int runAs(uid_t uid, const std::vector<std::string>& command, const std::vector<gid_t>& groups)
{
    const ChildRun run = inChild([&] {
        becomeUser(uid, groups);
        std::vector<char*> argv;
        for (const std::string& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return std::vector<std::string> { std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) };
    });
    return run.ran ? std::stoi(run.fields.at(0)) : -1;
}

SaveOutcome save(const std::string& path, std::u16string_view line)
{
    return testsupport::saveLine(platform::toUtf16(path), line);
}

void chownPath(const std::string& path, uid_t uid, mode_t mode)
{
    if (::lchown(path.c_str(), uid, uid) != 0)
        throw std::runtime_error("cannot hand " + path + " to user " + std::to_string(uid));
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) && ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path);
}

int OpenSpy::contentOpens = 0;
std::function<void(int, const char*, int)> OpenSpy::beforeOpen;
std::function<void(int, const char*, int, int)> OpenSpy::afterOpen;

namespace {

const platform::linux_::PathCalls kSpyCalls {
    [](int folder, const char* name, int flags, mode_t mode) {
        if (OpenSpy::beforeOpen)
            OpenSpy::beforeOpen(folder, name, flags);
        if ((flags & (O_PATH | O_EXCL)) == 0)
            ++OpenSpy::contentOpens;
        const int fd = platform::linux_::systemPathCalls().openat(folder, name, flags, mode);
        if (fd >= 0 && OpenSpy::afterOpen) {
            const int error = errno;
            OpenSpy::afterOpen(folder, name, flags, fd);
            errno = error;
        }
        return fd;
    },
};

} // namespace

OpenSpy::OpenSpy()
{
    contentOpens = 0;
    beforeOpen = nullptr;
    afterOpen = nullptr;
    platform::linux_::setPathCalls(&kSpyCalls);
}

OpenSpy::~OpenSpy()
{
    platform::linux_::setPathCalls(nullptr);
    beforeOpen = nullptr;
    afterOpen = nullptr;
}

} // namespace linuxtest
