#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/io_error.h"

namespace platform {

// An open file of the system: a descriptor on Linux, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// What an open or a create found.
struct OpenedFile
{
    IoResult result;
    FileHandle file = kNoFile;
    // openExisting: the path's last name names nothing in the folder the path leads to (a link to
    // nothing is not such an absence), so the file may be made.
    bool absent = false;
    // createNew: something has the name already.
    bool taken = false;
    // Someone besides the user and the folder's owner may add names to the file's folder.
    bool folderShared = false;
};

struct FileStatus
{
    std::int64_t size = 0;
    // The names that lead to the file: 0 once the last has been removed.
    std::uint32_t links = 1;
};

// The system's side of a text file. platform/text_file.cpp keeps the log's rules; each system
// implements these with its own calls, every link on a path's way checked by the owner rule; tests
// put their own in place to give what a disk will not (a full disk, a failing flush, a file that
// goes at the wrong moment).
struct FileCalls
{
    // The system's limits on a path: its length, the lengths of its names.
    bool (*takesPath)(std::u16string_view path);
    // True when the path leads, through links the owner rule follows, to a file that is not a folder.
    bool (*exists)(std::u16string_view path);
    // Opens an existing regular file for reading and writing at its end; other programs may still
    // read it. Nothing that is not a regular file, nor anything a refused link leads to, is opened.
    OpenedFile (*openExisting)(std::u16string_view path);
    // Makes the file, never through a link; taken when something has the name.
    OpenedFile (*createNew)(std::u16string_view path);
    // Keeps every other save out until the close: kSharingViolation while another holds the file.
    IoResult (*lock)(FileHandle file);
    IoResult (*status)(FileHandle file, FileStatus& status);
    // Up to size bytes from offset; got is 0 at the end of the file.
    IoResult (*readAt)(FileHandle file, std::int64_t offset, char* data, std::size_t size, std::size_t& got);
    // Writes at the end of the file; written may fall short of size.
    IoResult (*append)(FileHandle file, const char* data, std::size_t size, std::size_t& written);
    IoResult (*truncate)(FileHandle file, std::int64_t length);
    // Puts the file's data on the disk.
    IoResult (*flush)(FileHandle file);
    // Puts a new file's entry in its folder on the disk.
    IoResult (*syncFolder)(std::u16string_view path);
    // A second handle of the same open file, which outlives a failed close; kNoFile when none.
    FileHandle (*duplicate)(FileHandle file);
    // Releases the handle, also when it reports a failure.
    IoResult (*close)(FileHandle file);
    // Removes the name path, but only while it still leads to the open file.
    void (*removeCreated)(FileHandle file, std::u16string_view path);
};

const FileCalls& systemFileCalls();
// The calls text files made from now on use; nullptr puts the system's back.
void setFileCalls(const FileCalls* calls);

} // namespace platform
