#pragma once

#include <memory>
#include <string_view>

#include "platform/io_error.h"

namespace platform {

// One text file written line by line in the ANSI code page. Each step returns its result for the
// check (checkInOut). The file is only ever added to: it is never emptied, and a failed write or
// close cuts it back to the length it had before the write, so it holds whole lines only. From the
// open to the close no other writer may hold it: a second save meanwhile fails with
// kSharingViolation, while readers are not held up.
//
// Every link on the path's way, in its folders as in its last name, is followed only when it
// belongs to the user running the program or to the owner of the folder that holds it; any other
// gives kAccessDenied, with nothing opened. The system's side of it is platform/file_calls.h.
class TextFile
{
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Takes the path and the code page (ansiCodePage()) for the steps below. A path the system cannot
    // take gives kInvalidFileName, and nothing is opened.
    IoResult prepare(std::u16string_view path);
    // True when the path names an existing file that is not a folder, following the links the rule
    // allows.
    bool exists() const;
    // Opens an existing regular file for reading and appending. If its last 128 bytes hold 0x1A (an
    // end-of-file marker), the file is cut before the first of them. Anything but a regular file (a
    // folder, a device, a FIFO) gives kAccessDenied, and so does a file with another name in a folder
    // that others may add names to (a hard link there may aim the save at any file of the user's). A
    // link to nothing gives kFileNotFound. A file that goes away before it is held (a failed first
    // save elsewhere removes the file it made) is made anew.
    IoResult openForAppend();
    // Creates the file, never through a link; when it exists already (another save got there first)
    // it is opened as openForAppend opens it.
    IoResult create();
    // Appends text in the code page and CR LF. A write that takes nothing gives kDiskFull.
    IoResult writeLine(std::u16string_view text);
    // Flushes the file to the disk (and a new file's folder entry), then releases it.
    IoResult close();
    // When writeLine or close fails on a file that create made, the file is removed again (while its
    // name still leads to it), so a failed first save leaves the folder as it was.

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
