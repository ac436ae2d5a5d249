#pragma once

// For Linux tests that act as another account (nobody): a temp folder that account can reach.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace testsupport {

// The first folder from path up to the root that other accounts cannot pass through; empty when
// there is none.
inline std::filesystem::path closedToOthers(const std::filesystem::path& path)
{
    for (std::filesystem::path folder = std::filesystem::absolute(path);; folder = folder.parent_path()) {
        struct stat status
        {
        };
        if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return folder;
        if (folder == folder.root_path())
            return {};
    }
}

// TMPDIR (or /tmp), or /tmp when TMPDIR lies in a folder others cannot pass through (a checkout in
// a folder of mktemp -d, TMPDIR set inside it). Throws, naming the folder, when neither serves.
inline std::filesystem::path reachableTempFolder()
{
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::filesystem::path closed = closedToOthers(temp);
    if (closed.empty())
        return temp;
    if (closedToOthers("/tmp").empty())
        return "/tmp";
    throw std::runtime_error("no temp folder that other accounts can reach: " + closed.string() + " (above "
        + temp.string() + ") and /tmp keep them out; the tests that run as nobody need one");
}

} // namespace testsupport
