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
    // True when the path names an existing file that is not a folder, following links.
    bool exists() const;
    // Opens an existing regular file for reading and appending. If its last 128 bytes hold 0x1A (an
    // end-of-file marker), the file is cut before the first of them. A link in the path's last part
    // is followed only when it belongs to the user running the program or to the owner of the folder
    // that holds it, and so is each further link it leads to; any other link, and anything but a
    // regular file (a folder, a device, a FIFO), gives kAccessDenied with nothing opened. A link to
    // nothing gives kFileNotFound. A file that goes away before it is held (a failed first save
    // elsewhere removes the file it made) is made anew.
    IoResult openForAppend();
    // Creates the file, never through a link; when it exists already (another save got there first)
    // it is opened as openForAppend opens it.
    IoResult create();
    // Appends text in the code page and CR LF.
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
