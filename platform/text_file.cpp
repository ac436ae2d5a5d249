#include "platform/text_file.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/code_page.h"
#include "platform/file_calls.h"
#include "platform/utf.h"

namespace platform {
namespace {

// The end-of-file marker counts only among the file's last bytes.
constexpr std::int64_t kMarkerWindow = 128;
constexpr char kEndOfFileMarker = 0x1A;
// Rounds of create or open when the file goes away in between (a failed first save removes its file).
constexpr int kOpenAttempts = 4;

const FileCalls* g_calls = nullptr;

} // namespace

void setFileCalls(const FileCalls* calls)
{
    g_calls = calls;
}

struct TextFile::State
{
    explicit State(const FileCalls& fileCalls)
        : calls(fileCalls)
    {
    }
    ~State() { release(); }

    IoResult open(bool createFirst);
    IoResult attach(const OpenedFile& opened);
    IoResult applyMarkerRule(std::int64_t size);
    // Takes back what the failed step left through handle: the line, and the whole file when this
    // save made it.
    void cutBack(FileHandle handle);
    IoResult failAndRelease(IoResult result);
    void release();

    const FileCalls& calls;
    std::u16string path;
    std::string codePage;
    bool prepared = false;
    bool created = false;  // by this save
    bool held = false;     // locked by this save
    bool vanished = false; // removed before it could be held
    FileHandle file = kNoFile;
    std::int64_t lineStart = -1; // the file's length before the line was written
};

TextFile::TextFile()
    : m_state(std::make_unique<State>(g_calls != nullptr ? *g_calls : systemFileCalls()))
{
}

TextFile::~TextFile() = default;

IoResult TextFile::prepare(std::u16string_view path)
{
    State& s = *m_state;
    s.release();
    s.prepared = false;
    s.created = false;
    if (path.empty() || !isRepresentablePath(path) || !s.calls.takesPath(path))
        return { kInvalidFileName };
    s.path = path;
    s.codePage = ansiCodePage();
    s.prepared = true;
    return {};
}

bool TextFile::exists() const
{
    return m_state->prepared && m_state->calls.exists(m_state->path);
}

IoResult TextFile::openForAppend()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    return s.open(false);
}

IoResult TextFile::create()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    return s.open(true);
}

IoResult TextFile::State::open(bool createFirst)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        created = false;
        vanished = false;
        OpenedFile opened;
        if (createFirst) {
            // A file that appeared since the existence test (another instance's save) is appended
            // to, never emptied.
            opened = calls.createNew(path);
            created = opened.file != kNoFile;
            if (!created && !opened.taken)
                return opened.result;
        }
        if (!created) {
            opened = calls.openExisting(path);
            if (opened.file == kNoFile && !opened.absent)
                return opened.result;
            if (opened.file == kNoFile) {
                createFirst = true;
                continue;
            }
        }
        const IoResult result = attach(opened);
        if (!vanished)
            return result;
        createFirst = true;
    }
    // Other saves kept making and removing the file.
    return { kSharingViolation };
}

IoResult TextFile::State::attach(const OpenedFile& opened)
{
    file = opened.file;
    held = false;
    lineStart = -1;
    if (const IoResult locked = calls.lock(file); locked.failed())
        return failAndRelease(locked);
    held = true;
    // Looked at under the lock: another save may have appended since the open, or a failed first
    // save removed the file it made.
    FileStatus status;
    if (const IoResult result = calls.status(file, status); result.failed())
        return failAndRelease(result);
    if (status.links == 0) {
        vanished = true;
        return failAndRelease({ kFileNotFound });
    }
    // Whoever may add names to the folder may have made this one to aim the save at a file of the
    // user's elsewhere.
    if (status.links > 1 && opened.folderShared)
        return failAndRelease({ kAccessDenied });
    return applyMarkerRule(status.size);
}

IoResult TextFile::State::applyMarkerRule(std::int64_t size)
{
    const std::int64_t windowStart = size - std::min(size, kMarkerWindow);
    const auto window = static_cast<std::size_t>(size - windowStart);
    char tail[kMarkerWindow];
    std::size_t got = 0;
    while (got < window) {
        std::size_t n = 0;
        const IoResult result
            = calls.readAt(file, windowStart + static_cast<std::int64_t>(got), tail + got, window - got, n);
        if (result.failed())
            return failAndRelease(result);
        if (n == 0)
            break;
        got += n;
    }
    const char* marker = std::find(tail, tail + got, kEndOfFileMarker);
    if (marker == tail + got)
        return {};
    if (const IoResult result = calls.truncate(file, windowStart + (marker - tail)); result.failed())
        return failAndRelease(result);
    return {};
}

IoResult TextFile::writeLine(std::u16string_view text)
{
    State& s = *m_state;
    if (s.file == kNoFile)
        return { kFileNotOpen };
    std::string bytes = toCodePage(text, s.codePage);
    bytes += "\r\n";
    FileStatus status;
    if (const IoResult result = s.calls.status(s.file, status); result.failed())
        return s.failAndRelease(result);
    s.lineStart = status.size;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t written = 0;
        const IoResult result = s.calls.append(s.file, bytes.data() + done, bytes.size() - done, written);
        if (result.failed())
            return s.failAndRelease(result);
        // A write that takes nothing found no room.
        if (written == 0)
            return s.failAndRelease({ kDiskFull });
        done += written;
    }
    return {};
}

IoResult TextFile::close()
{
    State& s = *m_state;
    if (s.file == kNoFile)
        return { kFileNotOpen };
    // The line is on the disk before the save is reported done; a flush that fails fails the close.
    if (const IoResult result = s.calls.flush(s.file); result.failed())
        return s.failAndRelease(result);
    if (s.created) {
        if (const IoResult result = s.calls.syncFolder(s.path); result.failed())
            return s.failAndRelease(result);
    }
    // A second handle survives a failed close, so the line can still be taken back then.
    const FileHandle spare = s.calls.duplicate(s.file);
    const IoResult closed = s.calls.close(std::exchange(s.file, kNoFile));
    if (spare != kNoFile) {
        if (closed.failed())
            s.cutBack(spare);
        s.calls.close(spare);
    }
    s.held = false;
    return closed;
}

// A first save that fails leaves the folder as it was. Its lock is still held, so no other save has
// a line in the file (one that opened it meanwhile finds it gone under the lock and starts over).
void TextFile::State::cutBack(FileHandle handle)
{
    if (lineStart >= 0)
        (void)calls.truncate(handle, lineStart);
    if (created && held)
        calls.removeCreated(handle, path);
}

IoResult TextFile::State::failAndRelease(IoResult result)
{
    if (file != kNoFile)
        cutBack(file);
    release();
    return result;
}

void TextFile::State::release()
{
    if (file != kNoFile)
        (void)calls.close(file);
    file = kNoFile;
    held = false;
}

} // namespace platform
