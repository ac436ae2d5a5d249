#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/io_error.h"

namespace platform {

// The system calls through which a text file reaches the disk; tests put their own in place to give
// a full disk or a failing flush.
struct FileCalls
{
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fdatasync)(int fd);
    int (*close)(int fd);
};

const FileCalls& systemFileCalls();
// The calls text files made from now on use; nullptr puts the system's back.
void setFileCalls(const FileCalls* calls);

// One text file written line by line in a code page. Each step returns 0 or the error for the check
// (checkInOut): an errno, or kInvalidNameError / kSharingViolationError. The file is only ever added
// to: it is never emptied, and a failed write or close cuts it back to the length it had before the
// write, so it holds whole lines only. From the open to the close the file holds a non-blocking
// open-file-description write lock, so two saves never interleave; readers are not held up, and a
// writer that takes no lock is not kept out (Linux has no share modes).
class TextFile
{
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Takes the path (UTF-16, stored as UTF-8) and the code page (ansiCodePage()) for the steps
    // below. A path Linux cannot take (empty, a NUL, an unpaired surrogate, longer than PATH_MAX or a
    // name longer than NAME_MAX bytes) gives kInvalidNameError, and nothing is opened.
    int prepare(std::u16string_view path);
    // True when the path names an existing file that is not a folder, following links.
    bool exists() const;
    // Opens an existing regular file for reading and appending. If the last 128 bytes hold 0x1A (an
    // end-of-file marker), the file is cut before the first of them.
    int openForAppend();
    // Creates the file; when it exists already (another save got there first) it is opened for append.
    int create();
    // Appends text in the code page and CR LF.
    int writeLine(std::u16string_view text);
    // Flushes the file to the disk (and a new file's folder entry), then releases it.
    int close();

    bool isOpen() const { return m_fd >= 0; }
    const std::string& nativePath() const { return m_path; }

private:
    int openExisting();
    int attach(int fd);
    int syncFolder() const;
    // Cuts the file back to keepLength (unless negative), releases it and returns error.
    int failAndRelease(int error, off_t keepLength);
    void release();

    const FileCalls& m_calls;
    std::string m_path;
    std::string m_codeset;
    bool m_prepared = false;
    bool m_created = false;
    int m_fd = -1;
    off_t m_lineStart = -1; // the file's length before the line was written
};

} // namespace platform
