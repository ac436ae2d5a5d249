#include "platform/text_file.h"

#include <algorithm>
#include <string>

#include <windows.h>

#include "platform/code_page.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// MAX_PATH less its terminator: the longest path the runtime's file calls take.
constexpr std::size_t kLongestPath = 259;
constexpr DWORD kMarkerWindow = 128;
constexpr char kEndOfFileMarker = 0x1A;
// Readers are welcome; a second writer (another save) is kept out from the open to the close.
constexpr DWORD kShareMode = FILE_SHARE_READ;

const win32::FileCalls kSystemCalls {
    [](const wchar_t* path) { return GetFileAttributesW(path); },
    [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    },
    [](HANDLE file, DWORD* tag) {
        FILE_ATTRIBUTE_TAG_INFO info {};
        if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info))
            return FALSE;
        *tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
        return TRUE;
    },
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* information) { return GetFileInformationByHandle(file, information); },
    win32::ownerOfHandle,
    win32::ownerOfPath,
    [](HANDLE file, const void* data, DWORD size, DWORD* written) {
        return WriteFile(file, data, size, written, nullptr);
    },
    [](HANDLE file) { return FlushFileBuffers(file); },
};

const win32::FileCalls* g_calls = &kSystemCalls;

IoResult failure(DWORD error)
{
    // A call that failed without saying why still failed.
    return { static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE) };
}

// False for a NUL (it would cut the path short) and for an unpaired surrogate (no file can be
// named with it on every file system).
bool isRepresentable(std::u16string_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The folder that holds the entry at path, as a path of its own.
std::wstring folderOf(const std::wstring& path)
{
    const std::size_t last = path.find_last_of(L"\\/:");
    if (last == std::wstring::npos)
        return L".";
    // A drive's current folder ("C:") and a root ("\", "C:\") keep their last character.
    if (path[last] == L':' || last == 0 || (last == 2 && path[1] == L':'))
        return path.substr(0, last + 1);
    return path.substr(0, last);
}

void closeIfOpen(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

} // namespace

namespace win32 {

const FileCalls& systemFileCalls()
{
    return kSystemCalls;
}

void setFileCalls(const FileCalls* calls)
{
    g_calls = calls != nullptr ? calls : &kSystemCalls;
}

} // namespace win32

struct TextFile::State
{
    explicit State(const win32::FileCalls& fileCalls)
        : calls(fileCalls)
    {
    }
    ~State() { release(); }

    // What the entry at the path is, found before anything of it is opened for writing.
    struct Entry
    {
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        // A symbolic link or junction the save may follow, held open (without delete sharing, so
        // it stays in place) until its target is open.
        HANDLE link = INVALID_HANDLE_VALUE;
        ~Entry() { closeIfOpen(link); }
    };
    IoResult inspect(Entry& entry) const;
    bool mayFollow(HANDLE link) const;
    IoResult openExisting();
    IoResult attach(HANDLE handle, bool followed);
    IoResult applyMarkerRule();
    // Undoes what the failed step left (the line, or the whole file a first save made), releases
    // the file and returns error.
    IoResult failAndRelease(DWORD error);
    void release();

    const win32::FileCalls& calls;
    std::wstring path;
    std::string codePage;
    bool prepared = false;
    bool created = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    LONGLONG lineStart = -1; // the file's length before the line was written
};

TextFile::TextFile()
    : m_state(std::make_unique<State>(*g_calls))
{
}

TextFile::~TextFile() = default;

IoResult TextFile::prepare(std::u16string_view path)
{
    State& s = *m_state;
    s.release();
    s.prepared = false;
    s.created = false;
    if (path.empty() || path.size() > kLongestPath || !isRepresentable(path))
        return { kInvalidFileName };
    s.path = win32::toWide(path);
    s.codePage = ansiCodePage();
    s.prepared = true;
    return {};
}

// A link that the Linux rule for links in shared folders would follow: one that belongs to the user
// running the program, or to the owner of the folder that holds it (who could have put any file there).
bool TextFile::State::mayFollow(HANDLE link) const
{
    std::wstring owner;
    if (calls.ownerOfHandle(link, owner) != ERROR_SUCCESS)
        return false;
    if (owner == win32::currentUserSid())
        return true;
    std::wstring folderOwner;
    return calls.ownerOfPath(folderOf(path).c_str(), folderOwner) == ERROR_SUCCESS && owner == folderOwner;
}

IoResult TextFile::State::inspect(Entry& entry) const
{
    entry.attributes = calls.getFileAttributes(path.c_str());
    if (entry.attributes == INVALID_FILE_ATTRIBUTES)
        return failure(GetLastError());
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {};
    HANDLE link = calls.createFile(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (link == INVALID_HANDLE_VALUE)
        return failure(GetLastError());
    DWORD tag = 0;
    if (!calls.getReparseTag(link, &tag)) {
        const DWORD error = GetLastError();
        CloseHandle(link);
        return failure(error);
    }
    // Only a name surrogate leads to another file; other reparse points (a cloud or deduplicated
    // file) are the file itself.
    if (!IsReparseTagNameSurrogate(tag)) {
        CloseHandle(link);
        return {};
    }
    if (!mayFollow(link)) {
        CloseHandle(link);
        return { kAccessDenied };
    }
    entry.link = link;
    return {};
}

bool TextFile::exists() const
{
    const State& s = *m_state;
    if (!s.prepared)
        return false;
    State::Entry entry;
    const IoResult inspected = s.inspect(entry);
    if (entry.attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // A link the save may not follow is there all the same; the open refuses it.
    if (inspected.failed())
        return true;
    if (entry.link == INVALID_HANDLE_VALUE)
        return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The target's attributes, through the link; nothing of its content is opened.
    HANDLE target = s.calls.createFile(s.path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (target == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information {};
    const bool file = s.calls.getFileInformation(target, &information)
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(target);
    return file;
}

IoResult TextFile::openForAppend()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    return s.openExisting();
}

IoResult TextFile::create()
{
    State& s = *m_state;
    if (!s.prepared)
        return { kInvalidFileName };
    s.release();
    // CREATE_NEW: a file that appeared since the existence test (another instance's save) is
    // appended to, never emptied; and no link in its place is followed. DELETE, so that a first
    // save that fails can take away the file it made, and only that file.
    const HANDLE handle = s.calls.createFile(s.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareMode,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? s.openExisting() : failure(error);
    }
    // A disk file that CREATE_NEW opened is one this save made; a device name opens no file.
    s.created = GetFileType(handle) == FILE_TYPE_DISK;
    return s.attach(handle, false);
}

IoResult TextFile::State::openExisting()
{
    Entry entry;
    if (const IoResult inspected = inspect(entry); inspected.failed())
        return inspected;
    // An entry that was no reparse point is opened as itself, so a link put in its place since is
    // seen as one (attach refuses it) rather than followed.
    const bool follow = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const HANDLE handle = calls.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareMode, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
    if (handle == INVALID_HANDLE_VALUE)
        return failure(GetLastError());
    if (const IoResult attached = attach(handle, follow); attached.failed())
        return attached;
    return applyMarkerRule();
}

IoResult TextFile::State::attach(HANDLE handle, bool followed)
{
    file = handle;
    lineStart = -1;
    // A device ("NUL", "CON") or a pipe would swallow the line or block; only a disk file holds a log.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return failAndRelease(ERROR_ACCESS_DENIED);
    BY_HANDLE_FILE_INFORMATION information {};
    if (!calls.getFileInformation(file, &information))
        return failAndRelease(GetLastError());
    const DWORD attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (!followed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))
        return failAndRelease(ERROR_ACCESS_DENIED);
    return {};
}

IoResult TextFile::State::applyMarkerRule()
{
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file, &size))
        return failAndRelease(GetLastError());
    const LONGLONG windowStart = size.QuadPart - std::min<LONGLONG>(size.QuadPart, kMarkerWindow);
    LARGE_INTEGER position {};
    position.QuadPart = windowStart;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        return failAndRelease(GetLastError());
    char tail[kMarkerWindow];
    DWORD got = 0;
    while (got < size.QuadPart - windowStart) {
        DWORD n = 0;
        if (!ReadFile(file, tail + got, static_cast<DWORD>(size.QuadPart - windowStart) - got, &n, nullptr))
            return failAndRelease(GetLastError());
        if (n == 0)
            break;
        got += n;
    }
    const char* marker = std::find(tail, tail + got, kEndOfFileMarker);
    if (marker != tail + got) {
        position.QuadPart = windowStart + (marker - tail);
        if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
            return failAndRelease(GetLastError());
    }
    return {};
}

IoResult TextFile::writeLine(std::u16string_view text)
{
    State& s = *m_state;
    if (s.file == INVALID_HANDLE_VALUE)
        return { ERROR_INVALID_HANDLE };
    std::string bytes = toCodePage(text, s.codePage);
    bytes += "\r\n";
    LARGE_INTEGER end {};
    if (!SetFilePointerEx(s.file, LARGE_INTEGER {}, &end, FILE_END))
        return s.failAndRelease(GetLastError());
    s.lineStart = end.QuadPart;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!s.calls.writeFile(s.file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written))
            return s.failAndRelease(GetLastError());
        // A write that takes nothing found no room.
        if (written == 0)
            return s.failAndRelease(ERROR_DISK_FULL);
        done += written;
    }
    return {};
}

IoResult TextFile::close()
{
    State& s = *m_state;
    if (s.file == INVALID_HANDLE_VALUE)
        return { ERROR_INVALID_HANDLE };
    // The line is on the disk before the save is reported done; a flush that fails fails the close.
    if (!s.calls.flushFileBuffers(s.file))
        return s.failAndRelease(GetLastError());
    const HANDLE handle = s.file;
    s.file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle))
        return failure(GetLastError());
    return {};
}

IoResult TextFile::State::failAndRelease(DWORD error)
{
    if (file != INVALID_HANDLE_VALUE) {
        if (created) {
            FILE_DISPOSITION_INFO remove { TRUE };
            SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
        } else if (lineStart >= 0) {
            LARGE_INTEGER position {};
            position.QuadPart = lineStart;
            if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
                SetEndOfFile(file);
        }
    }
    release();
    return failure(error);
}

void TextFile::State::release()
{
    closeIfOpen(file);
}

} // namespace platform
