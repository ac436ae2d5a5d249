#include "support/temp_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders not removed yet, each with the process that made it. A fixture that outlives the cases
// (a window belongs to the application object) is never destroyed, so its folder goes at the exit;
// a forked child that exits normally leaves its parent's alone.
class LiveFolders
{
public:
    ~LiveFolders()
    {
        const pid_t self = getpid();
        for (const auto& [path, maker] : m_folders) {
            std::error_code ignored;
            if (maker == self)
                std::filesystem::remove_all(path, ignored);
        }
    }

    void add(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_folders[path] = getpid();
    }

    void remove(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_folders.erase(path);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, pid_t> m_folders;
};

// Made before the first folder is, so it is destroyed after the last static one.
LiveFolders& liveFolders()
{
    static LiveFolders folders;
    return folders;
}

} // namespace

TempFolder::TempFolder()
{
    LiveFolders& live = liveFolders();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/stopwatch-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern;
    live.add(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    liveFolders().remove(m_path);
}

std::optional<std::string> readFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

void writeFile(const std::string& path, std::string_view bytes, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path);
    // The mode asked for, whatever the umask left of it.
    const bool written
        = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fchmod(fd, mode) == 0;
    const int error = errno;
    close(fd);
    if (!written)
        throw std::system_error(error, std::generic_category(), "write " + path);
}

void makeFolders(const std::string& path)
{
    std::filesystem::create_directories(path);
}

std::string realPath(const std::string& path)
{
    return std::filesystem::canonical(path).string();
}
