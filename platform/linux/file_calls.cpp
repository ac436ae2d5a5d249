// The system's side of a text file on Linux (platform/file_calls.h): the paths walked with the owner
// rule (path_walk.h), the rest one system call each.
#include "platform/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/errno_result.h"
#include "platform/linux/path_walk.h"
#include "platform/utf.h"

namespace platform {
namespace {

using linux_::Descriptor;
using linux_::LastName;
using linux_::Walked;

IoResult fromErrno(int error)
{
    return linux_::ioResultFromErrno(error);
}

int fd(FileHandle file)
{
    return static_cast<int>(file);
}

bool takesPath(std::u16string_view path)
{
    const std::string native = toUtf8(path);
    if (native.size() >= PATH_MAX)
        return false;
    std::size_t start = 0;
    while (start <= native.size()) {
        const std::size_t end = std::min(native.find('/', start), native.size());
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

IoResult walkFailure(const Walked& walked)
{
    return walked.refused ? IoResult { kAccessDenied } : fromErrno(walked.error);
}

bool exists(std::u16string_view path)
{
    const Walked walked = linux_::walkPath(toUtf8(path), LastName::follow);
    return walked.error == 0 && !S_ISDIR(walked.entry.st_mode);
}

// Others than the folder's owner may add names to it (a sticky folder keeps them from renaming or
// removing names, not from adding them).
bool sharedFolder(const struct stat& folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

OpenedFile openExisting(std::u16string_view path)
{
    OpenedFile opened;
    const Walked walked = linux_::walkPath(toUtf8(path), LastName::follow);
    if (walked.error != 0) {
        opened.result = walkFailure(walked);
        opened.absent = walked.absent;
        return opened;
    }
    // A folder; or a FIFO, whose open may wait for a writer, or a device, whose open may act on it.
    if (!S_ISREG(walked.entry.st_mode)) {
        opened.result = { kAccessDenied };
        return opened;
    }
    // O_NOFOLLOW: a link put in the file's place since it was looked at is not followed unchecked.
    // O_NONBLOCK: nor does a FIFO put there hold the open; the check below refuses either.
    Descriptor file(linux_::openAt(
        walked.folder.get(), walked.name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file.valid()) {
        const int error = errno;
        opened.result = error == ELOOP ? IoResult { kAccessDenied } : fromErrno(error);
        opened.absent = error == ENOENT && !walked.throughLink;
        return opened;
    }
    struct stat status
    {
    };
    if (::fstat(file.get(), &status) != 0 || !linux_::sameFile(status, walked.entry) || !S_ISREG(status.st_mode)) {
        opened.result = { kAccessDenied };
        return opened;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags != -1)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    opened.folderShared = sharedFolder(walked.folderStatus);
    opened.file = file.release();
    return opened;
}

OpenedFile createNew(std::u16string_view path)
{
    OpenedFile opened;
    const Walked walked = linux_::walkPath(toUtf8(path), LastName::keep);
    if (walked.error == 0 || !walked.absent) {
        opened.taken = walked.error == 0;
        opened.result = walkFailure(walked);
        return opened;
    }
    // O_EXCL: a file that appeared since the walk is not emptied; and no link is followed to make its
    // target.
    const int file = linux_::openAt(walked.folder.get(), walked.name.c_str(),
        O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (file < 0) {
        opened.taken = errno == EEXIST;
        opened.result = fromErrno(errno);
        return opened;
    }
    opened.folderShared = sharedFolder(walked.folderStatus);
    opened.file = file;
    return opened;
}

// Linux has no share modes: an open-file-description lock keeps a second save out meanwhile.
IoResult lock(FileHandle file)
{
    struct flock request
    {
    };
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd(file), F_OFD_SETLK, &request) == 0)
        return {};
    const int error = errno;
    if (error == EAGAIN || error == EACCES)
        return { kSharingViolation };
    // A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP) still takes the line, unguarded.
    if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
        return {};
    return fromErrno(error);
}

IoResult status(FileHandle file, FileStatus& result)
{
    struct stat st
    {
    };
    if (::fstat(fd(file), &st) != 0)
        return fromErrno(errno);
    result.size = st.st_size;
    result.links = static_cast<std::uint32_t>(st.st_nlink);
    return {};
}

IoResult readAt(FileHandle file, std::int64_t offset, char* data, std::size_t size, std::size_t& got)
{
    ssize_t n = 0;
    do
        n = ::pread(fd(file), data, size, offset);
    while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n < 0 ? fromErrno(errno) : IoResult {};
}

IoResult append(FileHandle file, const char* data, std::size_t size, std::size_t& written)
{
    ssize_t n = 0;
    do
        n = ::write(fd(file), data, size);
    while (n < 0 && errno == EINTR);
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n < 0 ? fromErrno(errno) : IoResult {};
}

IoResult truncate(FileHandle file, std::int64_t length)
{
    return ::ftruncate(fd(file), length) == 0 ? IoResult {} : fromErrno(errno);
}

IoResult flush(FileHandle file)
{
    return ::fdatasync(fd(file)) == 0 ? IoResult {} : fromErrno(errno);
}

// Makes a new file's folder entry durable, so a line reported as saved survives a power cut.
IoResult syncFolder(std::u16string_view path)
{
    const Walked walked = linux_::walkPath(toUtf8(path), LastName::keep);
    if (!walked.folder.valid())
        return walkFailure(walked);
    const Descriptor folder(linux_::openAt(walked.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return {}; // a folder that may be written but not read: nothing more can be done
    const int error = ::fsync(folder.get()) != 0 ? errno : 0;
    return error == EINVAL ? IoResult {} : fromErrno(error);
}

FileHandle duplicate(FileHandle file)
{
    const int spare = ::fcntl(fd(file), F_DUPFD_CLOEXEC, 0);
    return spare >= 0 ? spare : kNoFile;
}

IoResult close(FileHandle file)
{
    // Linux releases the descriptor even when close reports EINTR; the data is on the disk by then.
    return ::close(fd(file)) == 0 || errno == EINTR ? IoResult {} : fromErrno(errno);
}

void removeCreated(FileHandle file, std::u16string_view path)
{
    const Walked walked = linux_::walkPath(toUtf8(path), LastName::keep);
    struct stat held
    {
    };
    if (walked.error == 0 && ::fstat(fd(file), &held) == 0 && linux_::sameFile(held, walked.entry))
        (void)::unlinkat(walked.folder.get(), walked.name.c_str(), 0);
}

const FileCalls kSystemCalls { takesPath, exists, openExisting, createNew, lock, status, readAt, append, truncate,
    flush, syncFolder, duplicate, close, removeCreated };

} // namespace

const FileCalls& systemFileCalls()
{
    return kSystemCalls;
}

} // namespace platform
