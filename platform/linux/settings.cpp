#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf.h"

namespace platform {
namespace {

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

std::u16string cannotRead(const std::u16string& path, int error)
{
    return settingFileProblem(path, u"cannot be read: " + toUtf16(std::strerror(error)));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string belongsToOther(std::u16string_view what, uid_t owner)
{
    return std::u16string(what) + u" belongs to user " + toUtf16(std::to_string(owner)) + u", not to you";
}

// Empty when a password in the file is the user's alone. Its modes say who may read it, but the
// owner of the file could change them, and the owner of the folder could put another file in its
// place: both must be the user the program runs as (euid, the one the modes are checked against).
std::u16string exposureOf(const struct stat& file, const std::string& path)
{
    const uid_t self = geteuid();
    if (file.st_uid != self)
        return belongsToOther(u"it", file.st_uid);
    struct stat folder
    {
    };
    if (stat(folderOf(path).c_str(), &folder) != 0)
        return u"its folder cannot be checked: " + toUtf16(std::strerror(errno));
    if (folder.st_uid != self)
        return belongsToOther(u"its folder", folder.st_uid);
    if ((file.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return u"its permissions are " + octal(file.st_mode & 07777)
            + u", readable by others than its owner (chmod 600 it to trust it with a password)";
    return {};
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
    const std::string native = toUtf8(path);
    // Non-blocking, so a FIFO in its place cannot hold the start.
    const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            result.fileExists = true;
            result.problem = cannotRead(path, errno);
        }
        return result;
    }
    result.fileExists = true;
    std::string bytes;
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0) {
        result.problem = cannotRead(path, errno);
    } else if (!S_ISREG(status.st_mode)) {
        result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
    } else if (status.st_size > kMaxFileSize) {
        result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
    } else {
        result.exposure = exposureOf(status, native);
        result.ownerOnly = result.exposure.empty();
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result.problem = cannotRead(path, errno);
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (result.problem.empty())
        parseIniText(bytes, group, key, path, result);
    return result;
}

} // namespace platform
