#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr off_t kMarkerWindow = 128;
constexpr char kEndOfFileMarker = 0x1A;

const FileCalls kSystemCalls {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fdatasync(fd); },
    [](int fd) { return ::close(fd); },
};

const FileCalls* g_calls = &kSystemCalls;

// False for a NUL (it would cut the path short) and for an unpaired surrogate (it has no UTF-8 form,
// and its replacement would name another file).
bool isRepresentable(std::u16string_view path)
{
    for (size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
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

} // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

void setFileCalls(const FileCalls* calls) { g_calls = calls != nullptr ? calls : &kSystemCalls; }

TextFile::TextFile()
    : m_calls(*g_calls)
{
}

TextFile::~TextFile() { release(); }

int TextFile::prepare(std::u16string_view path)
{
    release();
    m_prepared = false;
    m_created = false;
    if (path.empty() || !isRepresentable(path))
        return kInvalidNameError;
    std::string native = toUtf8(path);
    if (!fitsLinuxLimits(native))
        return kInvalidNameError;
    m_path = std::move(native);
    m_codeset = ansiCodePage();
    m_prepared = true;
    return 0;
}

bool TextFile::exists() const
{
    struct stat st
    {
    };
    return m_prepared && ::stat(m_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int TextFile::openForAppend()
{
    if (!m_prepared)
        return kInvalidNameError;
    release();
    return openExisting();
}

int TextFile::create()
{
    if (!m_prepared)
        return kInvalidNameError;
    release();
    // O_EXCL: a file that appeared since the existence test (another instance's save) is appended to,
    // never emptied; and a dangling link is not followed to create its target.
    const int fd = m_calls.open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int error = errno;
        return error == EEXIST ? openExisting() : error;
    }
    m_created = true;
    return attach(fd);
}

int TextFile::openExisting()
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; attach() refuses it anyway.
    const int fd = m_calls.open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    return attach(fd);
}

int TextFile::attach(int fd)
{
    m_fd = fd;
    m_lineStart = -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return failAndRelease(errno, -1);
    // A FIFO or a device would block or swallow the line; only a regular file can hold a log.
    if (!S_ISREG(st.st_mode))
        return failAndRelease(EACCES, -1);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES)
            return failAndRelease(kSharingViolationError, -1);
        // A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP) still takes the line, unguarded.
        if (error != ENOLCK && error != EINVAL && error != EOPNOTSUPP)
            return failAndRelease(error, -1);
    }

    // Read the size again under the lock: another save may have appended since the open.
    if (::fstat(fd, &st) != 0)
        return failAndRelease(errno, -1);
    const off_t window = std::min<off_t>(st.st_size, kMarkerWindow);
    const off_t windowStart = st.st_size - window;
    char tail[kMarkerWindow];
    off_t got = 0;
    while (got < window) {
        const ssize_t n = ::pread(fd, tail + got, static_cast<size_t>(window - got), windowStart + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failAndRelease(errno, -1);
        if (n == 0)
            break;
        got += n;
    }
    const char* marker = std::find(tail, tail + got, kEndOfFileMarker);
    if (marker != tail + got && ::ftruncate(fd, windowStart + (marker - tail)) != 0)
        return failAndRelease(errno, -1);
    return 0;
}

int TextFile::writeLine(std::u16string_view text)
{
    if (m_fd < 0)
        return EBADF;
    std::string bytes = toCodePage(text, m_codeset);
    bytes += "\r\n";
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0)
        return failAndRelease(errno, -1);
    m_lineStart = st.st_size;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = m_calls.write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failAndRelease(errno, m_lineStart);
        if (n == 0)
            return failAndRelease(EIO, m_lineStart);
        done += static_cast<size_t>(n);
    }
    return 0;
}

int TextFile::close()
{
    if (m_fd < 0)
        return EBADF;
    if (m_calls.fdatasync(m_fd) != 0)
        return failAndRelease(errno, m_lineStart);
    if (m_created) {
        if (const int error = syncFolder(); error != 0)
            return failAndRelease(error, m_lineStart);
    }
    // A second descriptor survives a failed close, so the line can still be cut back then.
    const int spare = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports EINTR; the data is on the disk by now.
    const int error = m_calls.close(fd) != 0 && errno != EINTR ? errno : 0;
    if (spare >= 0) {
        if (error != 0 && m_lineStart >= 0)
            (void)::ftruncate(spare, m_lineStart);
        ::close(spare);
    }
    return error;
}

// Makes a new file's folder entry durable, so a line reported as saved survives a power cut.
int TextFile::syncFolder() const
{
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0; // a folder that may be written but not read: nothing more can be done
    int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error == EINVAL ? 0 : error;
}

int TextFile::failAndRelease(int error, off_t keepLength)
{
    if (m_fd >= 0 && keepLength >= 0)
        (void)::ftruncate(m_fd, keepLength);
    release();
    return error;
}

void TextFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
