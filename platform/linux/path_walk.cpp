#include "platform/linux/path_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform::linux_ {
namespace {

// The kernel's own limit of links followed in one lookup.
constexpr int kMaxLinks = 40;

const PathCalls kSystemCalls {
    [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
};
const PathCalls* g_calls = &kSystemCalls;

// Puts the names of path on the stack of those still to walk, its first name on top. "." and empty
// names lead nowhere; a path of none names the folder reached itself.
void pushNames(std::vector<std::string>& names, std::string_view path)
{
    std::vector<std::string> ofPath;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".")
            ofPath.emplace_back(name);
        start = end + 1;
    }
    if (ofPath.empty() && names.empty())
        ofPath.emplace_back(".");
    names.insert(names.end(), ofPath.rbegin(), ofPath.rend());
}

bool mayFollow(uid_t linkOwner, uid_t folderOwner)
{
    return linkOwner == ::geteuid() || linkOwner == folderOwner;
}

int openFolder(const char* path)
{
    return openAt(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

const PathCalls& systemPathCalls()
{
    return kSystemCalls;
}

void setPathCalls(const PathCalls* calls)
{
    g_calls = calls != nullptr ? calls : &kSystemCalls;
}

int openAt(int folder, const char* name, int flags, mode_t mode)
{
    return g_calls->openat(folder, name, flags, mode);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string pathOf(int fd)
{
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

// Each name is opened with O_PATH | O_NOFOLLOW, which reads, writes and follows nothing, so a FIFO
// or a device on the way is never opened and a link is looked at before anything goes through it.
Walked walkPath(const std::string& path, LastName last)
{
    Walked walked;
    const auto fail = [&walked](int error) -> Walked {
        walked.error = error;
        return std::move(walked);
    };
    if (path.empty())
        return fail(ENOENT);
    Descriptor folder(openFolder(path.front() == '/' ? "/" : "."));
    if (!folder.valid())
        return fail(errno);
    std::vector<std::string> names;
    pushNames(names, path);
    int links = 0;
    bool lastThroughLink = false;
    while (true) {
        std::string name = std::move(names.back());
        names.pop_back();
        const bool isLast = names.empty();
        Descriptor entry(openAt(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status
        {
        };
        if (!entry.valid() || ::fstat(entry.get(), &status) != 0) {
            const int error = errno;
            if (isLast) {
                walked.absent = error == ENOENT && !lastThroughLink;
                walked.throughLink = lastThroughLink;
                walked.folder = std::move(folder);
                walked.name = std::move(name);
                ::fstat(walked.folder.get(), &walked.folderStatus);
            }
            return fail(error);
        }
        if (S_ISLNK(status.st_mode) && (!isLast || last == LastName::follow)) {
            if (++links > kMaxLinks)
                return fail(ELOOP);
            struct stat folderStatus
            {
            };
            if (::fstat(folder.get(), &folderStatus) != 0)
                return fail(errno);
            if (!mayFollow(status.st_uid, folderStatus.st_uid)) {
                walked.refused = true;
                walked.refusedLink = pathOf(folder.get()) + "/" + name;
                walked.refusedOwner = status.st_uid;
                return fail(EACCES);
            }
            // Read through the link's own descriptor, so the text is that of the link checked.
            std::string text(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(entry.get(), "", text.data(), text.size());
            if (n < 0)
                return fail(errno);
            if (n == 0 || static_cast<std::size_t>(n) >= text.size())
                return fail(n == 0 ? ENOENT : ENAMETOOLONG);
            text.resize(static_cast<std::size_t>(n));
            if (text.front() == '/') {
                folder.reset(openFolder("/"));
                if (!folder.valid())
                    return fail(errno);
            }
            pushNames(names, text);
            lastThroughLink = lastThroughLink || isLast;
            continue;
        }
        if (isLast) {
            walked.throughLink = lastThroughLink;
            walked.entry = status;
            walked.folder = std::move(folder);
            walked.name = std::move(name);
            if (::fstat(walked.folder.get(), &walked.folderStatus) != 0)
                return fail(errno);
            return walked;
        }
        if (!S_ISDIR(status.st_mode))
            return fail(ENOTDIR);
        folder = std::move(entry);
    }
}

} // namespace platform::linux_
