#pragma once

// A save's steps as the log's caller takes them, straight on the platform's text file: prepare,
// the existence test, the open or the create, the line, the close.

#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace testsupport {

struct SaveOutcome
{
    platform::IoResult result; // of the first step that failed
    int step = 0;              // which: 1 prepare, 2 open or create, 3 write, 4 close
};

// The code page is never captured by a test that does not say so, so the layer writes UTF-8.
inline SaveOutcome saveLine(std::u16string_view path, std::u16string_view line = u"00:00:09")
{
    platform::TextFile file;
    if (const platform::IoResult r = file.prepare(path); r.failed())
        return { r, 1 };
    if (const platform::IoResult r = file.exists() ? file.openForAppend() : file.create(); r.failed())
        return { r, 2 };
    if (const platform::IoResult r = file.writeLine(line); r.failed())
        return { r, 3 };
    if (const platform::IoResult r = file.close(); r.failed())
        return { r, 4 };
    return {};
}

} // namespace testsupport
