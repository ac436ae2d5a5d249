#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/path_walk.h"
#include "platform/utf.h"

namespace platform {
namespace {

using linux_::Descriptor;

// A setting file is a few lines; anything larger is not one.
constexpr off_t kMaxFileSize = 1 << 20;

bool absolute(const char* path)
{
    return path && path[0] == '/';
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); absolute(home))
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && absolute(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

std::u16string octal(unsigned value)
{
    std::u16string digits;
    for (int shift = 9; shift >= 0; shift -= 3)
        digits += static_cast<char16_t>(u'0' + ((value >> shift) & 7));
    return digits;
}

std::u16string number(unsigned value)
{
    return toUtf16(std::to_string(value));
}

std::u16string cannotRead(const std::u16string& path, int error)
{
    return settingFileProblem(path, u"cannot be read: " + toUtf16(std::strerror(error)));
}

std::u16string belongsToOther(std::u16string_view what, uid_t owner)
{
    return std::u16string(what) + u" belongs to user " + number(owner) + u", not to you";
}

// The folders from the file's own up to the home (or up to the root, for a file outside the home):
// whoever may write one of them could put another folder, and so another file, in the path.
std::u16string exposureOfFolders(int fileFolder, uid_t self)
{
    struct stat home
    {
    };
    const std::string homePath = homeFolder();
    const bool haveHome = !homePath.empty() && stat(homePath.c_str(), &home) == 0;
    Descriptor folder(fcntl(fileFolder, F_DUPFD_CLOEXEC, 0));
    for (bool first = true;; first = false) {
        struct stat status
        {
        };
        if (!folder.valid() || fstat(folder.get(), &status) != 0)
            return u"its folders cannot be checked: " + toUtf16(std::strerror(errno));
        const std::u16string path = toUtf16(linux_::pathOf(folder.get()));
        if (!first && status.st_uid != self && status.st_uid != 0)
            return belongsToOther(u"the folder " + path + u" above it", status.st_uid);
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return u"the folder " + path + u" may be written by others than its owner (permissions "
                + octal(status.st_mode & 07777) + u"; chmod go-w it to trust the file with a password)";
        if (haveHome && linux_::sameFile(status, home))
            return {};
        Descriptor parent(linux_::openAt(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parentStatus
        {
        };
        if (!parent.valid() || fstat(parent.get(), &parentStatus) != 0)
            return u"its folders cannot be checked: " + toUtf16(std::strerror(errno));
        if (linux_::sameFile(parentStatus, status))
            return {}; // the root
        folder = std::move(parent);
    }
}

// Empty when a password in the file is the user's alone. Its modes say who may read it, but the
// owner of the file could change them, and whoever may write its folder, or one above it, could put
// another file in its place: the file and its folder must be the user's (the euid, the one the modes
// are checked against), no folder up to the home writable by others, and its permissions the
// owner's alone.
std::u16string exposureOf(const struct stat& file, int folder, const struct stat& folderStatus)
{
    const uid_t self = geteuid();
    if (file.st_uid != self)
        return belongsToOther(u"it", file.st_uid);
    if (folderStatus.st_uid != self)
        return belongsToOther(u"its folder", folderStatus.st_uid);
    if ((file.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return u"its permissions are " + octal(file.st_mode & 07777)
            + u", readable by others than its owner (chmod 600 it to trust it with a password)";
    return exposureOfFolders(folder, self);
}

} // namespace

std::u16string userConfigFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); absolute(config))
        return toUtf16(config);
    const std::string home = homeFolder();
    return home.empty() ? std::u16string() : toUtf16(home + "/.config");
}

IniValue readIniValue(const std::u16string& path, std::u16string_view group, std::u16string_view key)
{
    IniValue result;
    // The links on the way under the log's rule: another user's link is not followed.
    const linux_::Walked walked = linux_::walkPath(toUtf8(path), linux_::LastName::follow);
    if (walked.error == ENOENT)
        return result;
    result.fileExists = true;
    if (walked.refused) {
        result.problem = settingFileProblem(path,
            u"cannot be read: it is reached through the link " + toUtf16(walked.refusedLink) + u" of user "
                + number(walked.refusedOwner) + u", which is neither yours nor its folder owner's");
        return result;
    }
    if (walked.error != 0) {
        result.problem = cannotRead(path, walked.error);
        return result;
    }
    // A FIFO is never opened: with no writer its open would hold the start.
    if (!S_ISREG(walked.entry.st_mode)) {
        result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
        return result;
    }
    const Descriptor file(
        linux_::openAt(walked.folder.get(), walked.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat status
    {
    };
    if (!file.valid() || fstat(file.get(), &status) != 0) {
        result.problem = cannotRead(path, errno == ELOOP ? EACCES : errno);
        return result;
    }
    if (!linux_::sameFile(status, walked.entry)) {
        result.problem = settingFileProblem(path, u"cannot be read: it was replaced while it was opened");
        return result;
    }
    if (status.st_size > kMaxFileSize) {
        result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
        return result;
    }
    result.exposure = exposureOf(status, walked.folder.get(), walked.folderStatus);
    result.ownerOnly = result.exposure.empty();
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.problem = cannotRead(path, errno);
            return result;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // The file may grow while it is read.
        if (static_cast<off_t>(bytes.size()) > kMaxFileSize) {
            result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
            return result;
        }
    }
    parseIniText(bytes, group, key, path, result);
    return result;
}

} // namespace platform
