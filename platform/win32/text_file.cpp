#include "platform/text_file.h"

#include <algorithm>
#include <string>

#include <windows.h>

#include "platform/code_page.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"
#include "platform/utf.h"

namespace platform {
namespace {

// MAX_PATH less its terminator: the longest path the runtime's file calls take.
constexpr std::size_t kLongestPath = 259;
constexpr DWORD kMarkerWindow = 128;
constexpr char kEndOfFileMarker = 0x1A;
// Readers are welcome; a second writer (another save) is kept out from the open to the close.
constexpr DWORD kShareMode = FILE_SHARE_READ;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The system's own limit of links followed in one lookup.
constexpr int kMaxLinks = 63;
// Rounds of create or open when the file goes away in between (a failed first save removes its file).
constexpr int kOpenAttempts = 4;

// The reparse data of a symbolic link or a junction (REPARSE_DATA_BUFFER of the driver kit).
struct LinkReparseData
{
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
};
constexpr ULONG kRelativeSymbolicLink = 1; // SYMLINK_FLAG_RELATIVE

// A link's substitute name as a path: "\??\C:\x" is "C:\x", "\??\UNC\server\x" is "\\server\x",
// any other "\??\" name (a volume's) keeps to the long-path namespace.
std::wstring fromSubstituteName(std::wstring name)
{
    if (!name.starts_with(LR"(\??\)"))
        return name;
    if (name.starts_with(LR"(\??\UNC\)"))
        return LR"(\\)" + name.substr(8);
    if (name.size() >= 6 && name[5] == L':')
        return name.substr(4);
    return LR"(\\?\)" + name.substr(4);
}

BOOL readLinkTarget(HANDLE link, std::wstring& target)
{
    std::string buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD got = 0;
    if (!DeviceIoControl(
            link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)
        || got < sizeof(LinkReparseData))
        return FALSE;
    LinkReparseData data {};
    std::copy_n(buffer.data(), sizeof data, reinterpret_cast<char*>(&data));
    std::size_t names = sizeof data;
    ULONG flags = 0;
    if (data.tag == IO_REPARSE_TAG_SYMLINK) {
        std::copy_n(buffer.data() + names, sizeof flags, reinterpret_cast<char*>(&flags));
        names += sizeof flags;
    } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return FALSE;
    }
    const std::size_t start = names + data.substituteOffset;
    if (data.substituteLength == 0 || start + data.substituteLength > got) {
        SetLastError(ERROR_INVALID_REPARSE_DATA);
        return FALSE;
    }
    std::wstring name(data.substituteLength / sizeof(wchar_t), L'\0');
    std::copy_n(buffer.data() + start, data.substituteLength, reinterpret_cast<char*>(name.data()));
    target = (flags & kRelativeSymbolicLink) != 0 ? name : fromSubstituteName(std::move(name));
    return TRUE;
}

const win32::FileCalls kSystemCalls {
    [](const wchar_t* path) { return GetFileAttributesW(path); },
    [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    },
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* information) { return GetFileInformationByHandle(file, information); },
    [](HANDLE file, DWORD* tag) {
        FILE_ATTRIBUTE_TAG_INFO info {};
        if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info))
            return FALSE;
        *tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
        return TRUE;
    },
    readLinkTarget,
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

bool isAbsolute(const std::wstring& path)
{
    return path.starts_with(L'\\') || path.starts_with(L'/') || (path.size() >= 2 && path[1] == L':');
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

class Handle
{
public:
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// Where a path leads through the links of its last part.
struct Target
{
    IoResult result;
    bool absent = false; // the path itself names nothing (a link to nothing is not absent)
    std::wstring path;   // a regular file's, reached without a link
    BY_HANDLE_FILE_INFORMATION information {};
    bool reparsed = false; // a reparse point that is no link (a cloud file): its filter must see the open
};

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

    Target resolve() const;
    bool mayFollow(HANDLE link, const std::wstring& folder) const;
    IoResult open(bool createFirst);
    IoResult openExisting();
    IoResult attach(HANDLE handle, const Target* target);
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
    bool vanished = false; // removed before it could be held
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
    if (path.empty() || path.size() > kLongestPath || !isRepresentablePath(path))
        return { kInvalidFileName };
    s.path = win32::toWide(path);
    s.codePage = ansiCodePage();
    s.prepared = true;
    return {};
}

bool TextFile::exists() const
{
    const State& s = *m_state;
    if (!s.prepared)
        return false;
    // Through every link, looking at attributes alone.
    const Handle target(
        s.calls.createFile(s.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION information {};
    return target.valid() && s.calls.getFileInformation(target.get(), &information)
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The Linux kernel's rule for links in shared folders, applied to every folder: a link is followed
// when it belongs to the user running the program or to the owner of the folder that holds it.
// Anyone else who may write the folder could aim it at any file the user may write.
bool TextFile::State::mayFollow(HANDLE link, const std::wstring& folder) const
{
    std::wstring owner;
    if (calls.ownerOfHandle(link, owner) != ERROR_SUCCESS)
        return false;
    if (owner == win32::currentUserSid())
        return true;
    std::wstring folderOwner;
    return calls.ownerOfPath(folder.c_str(), folderOwner) == ERROR_SUCCESS && owner == folderOwner;
}

// Each step is looked at through a handle that reads and writes nothing (no device acts on such an
// open) and follows no link; only a regular disk file ends the walk.
Target TextFile::State::resolve() const
{
    Target target;
    std::wstring current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const auto fail = [&](DWORD error) {
            target.absent = links == 0 && error == ERROR_FILE_NOT_FOUND;
            target.result = failure(error);
            return target;
        };
        const DWORD attributes = calls.getFileAttributes(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return fail(GetLastError());
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
            return fail(ERROR_ACCESS_DENIED);
        const Handle entry(calls.createFile(current.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
        if (!entry.valid())
            return fail(GetLastError());
        // A device ("NUL", "CON") or a pipe would swallow the line or block.
        if (GetFileType(entry.get()) != FILE_TYPE_DISK)
            return fail(ERROR_ACCESS_DENIED);
        BY_HANDLE_FILE_INFORMATION information {};
        DWORD tag = 0;
        if (!calls.getFileInformation(entry.get(), &information) || !calls.getReparseTag(entry.get(), &tag))
            return fail(GetLastError());
        const bool reparsed = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // Only a name surrogate (a symbolic link, a junction) leads to another file; other reparse
        // points (a cloud or deduplicated file) are the file itself.
        if (!reparsed || !IsReparseTagNameSurrogate(tag)) {
            if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return fail(ERROR_ACCESS_DENIED);
            target.path = current;
            target.information = information;
            target.reparsed = reparsed;
            return target;
        }
        const std::wstring folder = folderOf(current);
        std::wstring text;
        if (!mayFollow(entry.get(), folder) || !calls.readLinkTarget(entry.get(), text) || text.empty())
            return fail(ERROR_ACCESS_DENIED);
        current = isAbsolute(text) ? text : folder + L"\\" + text;
    }
    target.result = failure(ERROR_CANT_RESOLVE_FILENAME);
    return target;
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
    // Something in the path's place already (a file another save made, a link, a device) is taken
    // as an open for append takes it, with nothing opened that it refuses.
    return s.open(s.calls.getFileAttributes(s.path.c_str()) == INVALID_FILE_ATTRIBUTES);
}

IoResult TextFile::State::open(bool createFirst)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        created = false;
        vanished = false;
        if (createFirst) {
            // CREATE_NEW: a file that appeared since it was looked for (another instance's save) is
            // appended to, never emptied; and no link in its place is followed. DELETE, so that a
            // first save that fails can take away the file it made, and only that file.
            const HANDLE handle = calls.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareMode,
                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
            if (handle != INVALID_HANDLE_VALUE) {
                // A disk file that CREATE_NEW opened is one this save made; a device name opens none.
                created = GetFileType(handle) == FILE_TYPE_DISK;
                return attach(handle, nullptr);
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return failure(error);
        }
        const IoResult result = openExisting();
        if (!vanished)
            return result;
        createFirst = true;
    }
    // Other saves kept making and removing the file.
    return { kSharingViolation };
}

IoResult TextFile::State::openExisting()
{
    const Target target = resolve();
    if (target.result.failed()) {
        vanished = target.absent;
        return target.result;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put in the file's place since it was looked at is opened
    // as itself, and attach refuses it; a cloud file's filter must see the open.
    const HANDLE handle = calls.createFile(target.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareMode, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | (target.reparsed ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        vanished = error == ERROR_FILE_NOT_FOUND && target.path == path;
        return failure(error);
    }
    if (const IoResult attached = attach(handle, &target); attached.failed())
        return attached;
    return applyMarkerRule();
}

// target: the file as resolve() found it, which the open must have reached (none for a new file).
IoResult TextFile::State::attach(HANDLE handle, const Target* target)
{
    file = handle;
    lineStart = -1;
    if (GetFileType(file) != FILE_TYPE_DISK)
        return failAndRelease(ERROR_ACCESS_DENIED);
    BY_HANDLE_FILE_INFORMATION information {};
    if (!calls.getFileInformation(file, &information))
        return failAndRelease(GetLastError());
    const DWORD attributes = information.dwFileAttributes;
    const bool mayBeReparsed = target && target->reparsed;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
        || (!mayBeReparsed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        || (target && !sameFile(information, target->information)))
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
        // Through the save's own handle, which shares no delete: nobody can have renamed the file
        // or put another in its name meanwhile.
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
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

} // namespace platform
