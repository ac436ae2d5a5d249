#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/linux/errno_result.h"
#include "platform/linux/file_calls.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr off_t kMarkerWindow = 128;
constexpr char kEndOfFileMarker = 0x1A;
// The kernel's own limit of links followed in one lookup.
constexpr int kMaxLinks = 40;
// Rounds of create or open when the file goes away in between (a failed first save removes its file).
constexpr int kOpenAttempts = 4;

const linux_::FileCalls kSystemCalls {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fdatasync(fd); },
    [](int fd) { return ::close(fd); },
};

const linux_::FileCalls* g_calls = &kSystemCalls;

IoResult fromErrno(int error)
{
    return linux_::ioResultFromErrno(error);
}

bool fitsLinuxLimits(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end - start > NAME_MAX)
            return false;
        start = end + 1;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's protected-symlinks rule, which guards only sticky world-writable folders, applied to
// every folder: a link is followed when it is ours or belongs to the owner of its folder. Anyone else
// who may write the folder could aim it at any file we may write, which the save would extend and
// cut at an end-of-file marker.
bool mayFollow(uid_t linkOwner, const std::string& folder)
{
    if (linkOwner == ::geteuid())
        return true;
    struct stat st
    {
    };
    return ::stat(folder.c_str(), &st) == 0 && st.st_uid == linkOwner;
}

// Where a path leads through the links of its last component.
struct Target
{
    IoResult result;
    bool absent = false; // the path itself names nothing (a dangling link is not absent)
    std::string path;    // a regular file's, reached without a link
    struct stat status
    {
    };
};

// Nothing on the way is opened for reading or writing: each step is looked at with lstat first, and
// only a regular file ends it.
Target resolve(const std::string& path)
{
    Target target;
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st
        {
        };
        if (::lstat(current.c_str(), &st) != 0) {
            target.absent = links == 0 && errno == ENOENT;
            target.result = fromErrno(errno);
            return target;
        }
        if (S_ISREG(st.st_mode)) {
            target.path = std::move(current);
            target.status = st;
            return target;
        }
        // A folder; or a FIFO, whose open may wait for a writer, or a device, whose open may act on it.
        if (!S_ISLNK(st.st_mode)) {
            target.result = { kAccessDenied };
            return target;
        }
        // Read through a handle of the link itself (O_PATH opens nothing behind it), so that the owner
        // checked is the owner of the text read.
        const int link = ::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat linkStatus
        {
        };
        const std::string folder = folderOf(current);
        std::string text(PATH_MAX, '\0');
        ssize_t n = -1;
        if (link >= 0 && ::fstat(link, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode) && sameFile(linkStatus, st)
            && mayFollow(linkStatus.st_uid, folder))
            n = ::readlinkat(link, "", text.data(), text.size());
        if (link >= 0)
            ::close(link);
        if (n < 0 || static_cast<size_t>(n) >= text.size()) {
            target.result = { kAccessDenied };
            return target;
        }
        text.resize(static_cast<size_t>(n));
        current = text.starts_with('/') ? text : folder + "/" + text;
    }
    target.result = fromErrno(ELOOP);
    return target;
}

} // namespace

namespace linux_ {

const FileCalls& systemFileCalls()
{
    return kSystemCalls;
}

void setFileCalls(const FileCalls* calls)
{
    g_calls = calls != nullptr ? calls : &kSystemCalls;
}

} // namespace linux_

struct TextFile::State
{
    explicit State(const linux_::FileCalls& fileCalls)
        : calls(fileCalls)
    {
    }
    ~State() { release(); }

    IoResult open(bool createFirst);
    IoResult openExisting();
    IoResult attach(int newFd);
    IoResult syncFolder() const;
    // Cuts the file back to keepLength (unless negative), removes a file this save made, releases it
    // and returns result.
    IoResult failAndRelease(IoResult result, off_t keepLength);
    void removeCreated(int heldFd) const;
    void release();

    const linux_::FileCalls& calls;
    std::string path;
    std::string codeset;
    bool prepared = false;
    bool created = false;  // by this save
    bool held = false;     // open, locked and checked
    bool vanished = false; // removed before it could be held
    int fd = -1;
    off_t lineStart = -1; // the file's length before the line was written
};

TextFile::TextFile()
    : m_state(std::make_unique<State>(*g_calls))
{
}

TextFile::~TextFile() = default;

IoResult TextFile::prepare(std::u16string_view path)
{
    State& s = *m_state;
    s.release();
    s.prepared = false;
    s.created = false;
    if (path.empty() || !isRepresentablePath(path))
        return { kInvalidFileName };
    std::string native = toUtf8(path);
    if (!fitsLinuxLimits(native))
        return { kInvalidFileName };
    s.path = std::move(native);
    s.codeset = ansiCodePage();
    s.prepared = true;
    return {};
}

bool TextFile::exists() const
{
    struct stat st
    {
    };
    return m_state->prepared && ::stat(m_state->path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

IoResult TextFile::openForAppend()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    return s.open(false);
}

IoResult TextFile::create()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    return s.open(true);
}

IoResult TextFile::State::open(bool createFirst)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        created = false;
        vanished = false;
        if (createFirst) {
            // O_EXCL: a file that appeared since the existence test (another instance's save) is
            // appended to, never emptied; and no link is followed to create its target.
            const int newFd
                = calls.open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (newFd < 0 && errno != EEXIST)
                return fromErrno(errno);
            if (newFd >= 0) {
                created = true;
                const IoResult result = attach(newFd);
                if (!vanished)
                    return result;
                continue;
            }
        }
        const IoResult result = openExisting();
        if (!vanished)
            return result;
        createFirst = true;
    }
    // Other saves kept making and removing the file.
    return { kSharingViolation };
}

IoResult TextFile::State::openExisting()
{
    const Target target = resolve(path);
    if (target.result.failed()) {
        vanished = target.absent;
        return target.result;
    }
    // O_NOFOLLOW: a link put in the file's place since it was looked at is not followed unchecked.
    // O_NONBLOCK: nor does a FIFO put there hold the open; the check below refuses either.
    const int newFd
        = calls.open(target.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (newFd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return { kAccessDenied };
        vanished = error == ENOENT && target.path == path;
        return fromErrno(error);
    }
    struct stat st
    {
    };
    if (::fstat(newFd, &st) != 0 || !sameFile(st, target.status)) {
        ::close(newFd);
        return { kAccessDenied };
    }
    return attach(newFd);
}

IoResult TextFile::State::attach(int newFd)
{
    fd = newFd;
    held = false;
    lineStart = -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return failAndRelease(fromErrno(errno), -1);
    // A FIFO or a device would block or swallow the line; only a regular file can hold a log.
    if (!S_ISREG(st.st_mode))
        return failAndRelease({ kAccessDenied }, -1);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // Linux has no share modes: an open-file-description lock keeps a second save out meanwhile.
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES)
            return failAndRelease({ kSharingViolation }, -1);
        // A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP) still takes the line, unguarded.
        if (error != ENOLCK && error != EINVAL && error != EOPNOTSUPP)
            return failAndRelease(fromErrno(error), -1);
    }

    // Read the size again under the lock: another save may have appended since the open, or a failed
    // first save removed the file it made.
    if (::fstat(fd, &st) != 0)
        return failAndRelease(fromErrno(errno), -1);
    if (st.st_nlink == 0) {
        vanished = true;
        return failAndRelease({ kFileNotFound }, -1);
    }
    const off_t window = std::min<off_t>(st.st_size, kMarkerWindow);
    const off_t windowStart = st.st_size - window;
    char tail[kMarkerWindow];
    off_t got = 0;
    while (got < window) {
        const ssize_t n = ::pread(fd, tail + got, static_cast<size_t>(window - got), windowStart + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failAndRelease(fromErrno(errno), -1);
        if (n == 0)
            break;
        got += n;
    }
    const char* marker = std::find(tail, tail + got, kEndOfFileMarker);
    if (marker != tail + got && ::ftruncate(fd, windowStart + (marker - tail)) != 0)
        return failAndRelease(fromErrno(errno), -1);
    held = true;
    return {};
}

IoResult TextFile::writeLine(std::u16string_view text)
{
    State& s = *m_state;
    if (s.fd < 0)
        return fromErrno(EBADF);
    std::string bytes = toCodePage(text, s.codeset);
    bytes += "\r\n";
    struct stat st
    {
    };
    if (::fstat(s.fd, &st) != 0)
        return s.failAndRelease(fromErrno(errno), -1);
    s.lineStart = st.st_size;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = s.calls.write(s.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return s.failAndRelease(fromErrno(errno), s.lineStart);
        if (n == 0)
            return s.failAndRelease(fromErrno(EIO), s.lineStart);
        done += static_cast<size_t>(n);
    }
    return {};
}

IoResult TextFile::close()
{
    State& s = *m_state;
    if (s.fd < 0)
        return fromErrno(EBADF);
    if (s.calls.fdatasync(s.fd) != 0)
        return s.failAndRelease(fromErrno(errno), s.lineStart);
    if (s.created) {
        if (const IoResult synced = s.syncFolder(); synced.failed())
            return s.failAndRelease(synced, s.lineStart);
    }
    // A second descriptor survives a failed close, so the line can still be cut back then.
    const int spare = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
    const int fd = s.fd;
    s.fd = -1;
    // Linux releases the descriptor even when close reports EINTR; the data is on the disk by now.
    const int error = s.calls.close(fd) != 0 && errno != EINTR ? errno : 0;
    if (spare >= 0) {
        if (error != 0 && s.lineStart >= 0)
            (void)::ftruncate(spare, s.lineStart);
        if (error != 0)
            s.removeCreated(spare);
        ::close(spare);
    }
    s.held = false;
    return fromErrno(error);
}

// Makes a new file's folder entry durable, so a line reported as saved survives a power cut.
IoResult TextFile::State::syncFolder() const
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return {}; // a folder that may be written but not read: nothing more can be done
    const int error = ::fsync(folderFd) != 0 ? errno : 0;
    ::close(folderFd);
    return error == EINVAL ? IoResult {} : fromErrno(error);
}

IoResult TextFile::State::failAndRelease(IoResult result, off_t keepLength)
{
    if (fd >= 0 && keepLength >= 0)
        (void)::ftruncate(fd, keepLength);
    if (fd >= 0 && held)
        removeCreated(fd);
    release();
    return result;
}

// A first save that fails leaves the folder as it was. Its lock is still held, so no other save has a
// line in the file (one that opened it meanwhile finds it unlinked under the lock and starts over);
// the name is removed only while it still leads to the file this save made.
void TextFile::State::removeCreated(int heldFd) const
{
    struct stat file
    {
    };
    struct stat named
    {
    };
    if (created && ::fstat(heldFd, &file) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(file, named))
        (void)::unlink(path.c_str());
}

void TextFile::State::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    held = false;
}

} // namespace platform
