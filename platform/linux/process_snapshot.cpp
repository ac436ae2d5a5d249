#include "platform/process_snapshot.h"
#include "platform/linux/process_snapshot.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/utf.h"

namespace platform {

namespace {

bool isPid(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Reads dirFd/relative until EOF or, when stopAtNul, the first NUL; nullopt when it cannot be opened or read.
std::optional<std::string> readProcFile(int dirFd, const std::string& relative, bool stopAtNul)
{
    const int fd = openat(dirFd, relative.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[4096];
    bool ok = true;
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        const std::string_view chunk(buf, static_cast<std::size_t>(n));
        if (stopAtNul) {
            const std::size_t nul = chunk.find('\0');
            if (nul != std::string_view::npos) {
                text.append(chunk.substr(0, nul));
                break;
            }
        }
        text.append(chunk);
    }
    close(fd);
    if (!ok)
        return std::nullopt;
    return text;
}

// The state letter of /proc/PID/stat, which follows the last ")" (the short name may hold one itself).
bool isZombie(int rootFd, const std::string& pid)
{
    const std::optional<std::string> stat = readProcFile(rootFd, pid + "/stat", false);
    if (!stat)
        return false;
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return false;
    const char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

std::optional<std::u16string> entryName(int rootFd, const std::string& pid)
{
    if (const std::optional<std::string> argv0 = readProcFile(rootFd, pid + "/cmdline", true)) {
        std::u16string leaf(leafAfterLast(toUtf16(*argv0), u"/"));
        if (!leaf.empty())
            return leaf;
    }
    // An empty command line is a kernel thread's or a zombie's; a zombie has ended and is not listed.
    if (isZombie(rootFd, pid))
        return std::nullopt;
    std::optional<std::string> comm = readProcFile(rootFd, pid + "/comm", false);
    if (!comm)
        return std::nullopt;
    if (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    return toUtf16(*comm);
}

} // namespace

namespace linux_ {

std::vector<std::u16string> processEntryNames(const std::string& procRoot)
{
    std::vector<std::u16string> names;
    DIR* dir = opendir(procRoot.c_str());
    if (dir == nullptr)
        return names;
    const int rootFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!isPid(entry->d_name))
            continue;
        std::optional<std::u16string> found = entryName(rootFd, entry->d_name);
        if (!found)
            continue;
        std::u16string name = std::move(*found);
        if (name.size() > kProcessNameLimit)
            name.resize(kProcessNameLimit);
        names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
}

} // namespace linux_

std::vector<std::u16string> processEntryNames()
{
    return linux_::processEntryNames("/proc");
}

} // namespace platform
