#pragma once

// Folders and files for the Linux tests, through the system's calls alone.

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// A fresh folder of the test's own (mode 0700, under TMPDIR or /tmp), removed with all it holds.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

// The bytes of the file; none when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Writes the file anew with the given mode; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, std::string_view bytes, mode_t mode = 0644);
// mkdir -p; throws when a folder cannot be made.
void makeFolders(const std::string& path);
// The folder's real path (symbolic links resolved).
std::string realPath(const std::string& path);
