#include "platform/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf.h"

namespace platform {
namespace {

// A setting file is a few lines; anything larger is not one.
constexpr off_t kMaxFileSize = 1 << 20;

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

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

struct ValueResult
{
    std::string value;
    const char* problem = nullptr;
};

// The value as QSettings writes a string: in double quotes with \" and \\ escaped. An unquoted value
// is taken as it stands, but a quote in it means the opening or closing one is missing.
ValueResult parseValue(std::string_view raw)
{
    ValueResult result;
    if (raw.empty() || raw.front() != '"') {
        if (raw.find('"') != std::string_view::npos)
            result.problem = "has unbalanced quotes in ConnectionString";
        result.value = raw;
        return result;
    }
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= raw.size()) {
            result.problem = "has unbalanced quotes in ConnectionString";
            return result;
        }
        const char c = raw[i];
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\'))
            result.value += raw[++i];
        else
            result.value += c;
    }
    // After the closing quote only a comment may follow, as QSettings reads it.
    const std::string_view rest = trimmed(raw.substr(i + 1));
    if (!rest.empty() && rest.front() != ';') {
        result.problem = rest.find('"') != std::string_view::npos ? "has unbalanced quotes in ConnectionString"
                                                                  : "has text after the quoted ConnectionString";
    }
    return result;
}

std::u16string describe(const std::string& path, std::string_view problem, std::size_t line = 0)
{
    std::string text = "The setting file " + path + " " + std::string(problem);
    if (line > 0)
        text += " (line " + std::to_string(line) + ")";
    return toUtf16(text);
}

} // namespace

std::string settingFilePath()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); absolute(config))
        base = config;
    else
        base = homeFolder() + "/.config";
    return base + "/stopwatch/stopwatch.ini";
}

SettingFile readSettingFile(const std::string& path)
{
    SettingFile file;
    file.path = path;
    // Non-blocking, so a FIFO in its place cannot hold the start.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            file.exists = true;
            file.problem = describe(path, std::string("cannot be read: ") + std::strerror(errno));
        }
        return file;
    }
    file.exists = true;
    std::string bytes;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        file.problem = describe(path, std::string("cannot be read: ") + std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        file.problem = describe(path, "cannot be read: it is not a regular file");
    } else if (status.st_size > kMaxFileSize) {
        file.problem = describe(path, "cannot be read: it is too large for a setting file");
    } else {
        file.permissions = status.st_mode & 07777;
        file.ownerOnly = (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file.problem = describe(path, std::string("cannot be read: ") + std::strerror(errno));
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (!file.problem.empty())
        return file;
    if (!isValidUtf8(bytes)) {
        file.problem = describe(path, "is not UTF-8 text");
        return file;
    }

    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::string_view group;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            group = trimmed(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (group != "database" || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "ConnectionString")
            continue;
        const ValueResult value = parseValue(trimmed(line.substr(equals + 1)));
        if (value.problem) {
            file.problem = describe(path, value.problem, lineNumber);
            file.connectionString.reset();
            return file;
        }
        file.connectionString = toUtf16(value.value);
    }
    return file;
}

} // namespace platform
