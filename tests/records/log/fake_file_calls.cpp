#include "fake_file_calls.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "platform/linux/file_calls.h"

namespace fake {

Call failing = Call::None;
int failError = 0;
std::size_t writtenBeforeFailing = 0;
QList<Open> opens;
std::function<void(const char*, int)> beforeOpen;
std::function<void(const char*, int, int)> afterOpen;
std::function<void()> beforeFailing;

namespace {

int fail()
{
    if (beforeFailing)
        beforeFailing();
    errno = failError;
    return -1;
}

int open(const char* path, int flags, mode_t mode)
{
    opens.append({ path, flags });
    if (beforeOpen)
        beforeOpen(path, flags);
    const int fd = platform::linux_::systemFileCalls().open(path, flags, mode);
    if (fd >= 0 && afterOpen) {
        const int error = errno;
        afterOpen(path, flags, fd);
        errno = error;
    }
    return fd;
}

ssize_t write(int fd, const void* data, std::size_t size)
{
    if (failing != Call::Write)
        return platform::linux_::systemFileCalls().write(fd, data, size);
    if (writtenBeforeFailing > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, writtenBeforeFailing));
        writtenBeforeFailing -= static_cast<std::size_t>(n);
        return n;
    }
    return fail();
}

int fdatasync(int fd)
{
    return failing == Call::Fdatasync ? fail() : platform::linux_::systemFileCalls().fdatasync(fd);
}

int close(int fd)
{
    // Like Linux, a failed close still releases the descriptor.
    ::close(fd);
    return failing == Call::Close ? fail() : 0;
}

const platform::linux_::FileCalls kCalls { open, write, fdatasync, close };

void reset()
{
    failing = Call::None;
    failError = 0;
    writtenBeforeFailing = 0;
    opens.clear();
    beforeOpen = nullptr;
    afterOpen = nullptr;
    beforeFailing = nullptr;
}

} // namespace

Scope::Scope()
{
    reset();
    platform::linux_::setFileCalls(&kCalls);
}

Scope::~Scope()
{
    platform::linux_::setFileCalls(nullptr);
    reset();
}

} // namespace fake
