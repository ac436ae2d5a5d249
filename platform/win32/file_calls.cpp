// The system's side of a text file on Windows (platform/file_calls.h): the paths walked with the
// owner rule (path_walk.h), the rest one system call each.
#include "platform/file_calls.h"

#include <string>

#include <windows.h>

#include <winternl.h>

#include "platform/win32/path_walk.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Handle;
using win32::LastName;
using win32::Walked;

// MAX_PATH less its terminator: the longest path the runtime's file calls take.
constexpr std::size_t kLongestPath = 259;
// Readers are welcome; a second writer (another save) is kept out from the open to the close.
constexpr ULONG kShareMode = FILE_SHARE_READ;

HANDLE handleOf(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

IoResult failure(DWORD error)
{
    // A call that failed without saying why still failed.
    return { static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE) };
}

IoResult lastFailure()
{
    return failure(GetLastError());
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

bool isFolder(const BY_HANDLE_FILE_INFORMATION& information)
{
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool takesPath(std::u16string_view path)
{
    return path.size() <= kLongestPath;
}

bool exists(std::u16string_view path)
{
    const Walked walked = win32::walkPath(win32::toWide(path), LastName::follow);
    return walked.error == ERROR_SUCCESS && !isFolder(walked.entry);
}

bool sharedFolder(const Walked& walked)
{
    win32::SecurityDescriptor folder;
    return win32::calls().securityOf(walked.folder.get(), folder) != ERROR_SUCCESS
        || win32::othersMayAddFiles(folder, walked.user);
}

// Opens what the walk found, checked to be what it found.
OpenedFile openWalked(const Walked& walked, const win32::EntryOpen& how)
{
    OpenedFile opened;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const DWORD error = win32::calls().openEntry(walked.folder.get(), walked.name, how, handle);
        error != ERROR_SUCCESS) {
        opened.result = failure(error);
        opened.absent = error == ERROR_FILE_NOT_FOUND && !walked.throughLink;
        opened.taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return opened;
    }
    Handle file(handle);
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !win32::calls().getFileInformation(file.get(), &information)
        || isFolder(information)) {
        opened.result = { kAccessDenied };
        return opened;
    }
    // A link put in the file's place since it was looked at is opened as itself, and refused here;
    // another file put there is not the file looked at.
    const bool mayBeReparsed = (walked.entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (how.disposition == FILE_OPEN
        && (!sameFile(information, walked.entry)
            || (!mayBeReparsed && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))) {
        opened.result = { kAccessDenied };
        return opened;
    }
    opened.folderShared = sharedFolder(walked);
    opened.file = reinterpret_cast<FileHandle>(file.release());
    return opened;
}

OpenedFile openExisting(std::u16string_view path)
{
    const Walked walked = win32::walkPath(win32::toWide(path), LastName::follow);
    if (walked.error != ERROR_SUCCESS) {
        OpenedFile opened;
        opened.result = failure(walked.error);
        opened.absent = walked.absent;
        return opened;
    }
    if (isFolder(walked.entry)) {
        OpenedFile opened;
        opened.result = { kAccessDenied };
        return opened;
    }
    // A reparse point that is no link (a cloud file's placeholder) is opened through its filter,
    // which must see the open.
    const bool reparsed = (walked.entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return openWalked(walked,
        { GENERIC_READ | GENERIC_WRITE, kShareMode, FILE_OPEN,
            FILE_NON_DIRECTORY_FILE | (reparsed ? 0 : ULONG { FILE_OPEN_REPARSE_POINT }) });
}

OpenedFile createNew(std::u16string_view path)
{
    const Walked walked = win32::walkPath(win32::toWide(path), LastName::keep);
    if (walked.error == ERROR_SUCCESS || !walked.absent) {
        OpenedFile opened;
        opened.taken = walked.error == ERROR_SUCCESS;
        opened.result = opened.taken ? IoResult {} : failure(walked.error);
        return opened;
    }
    // FILE_CREATE: a file that appeared since the walk (another instance's save) is appended to,
    // never emptied. DELETE, so that a first save that fails can take away the file it made, and
    // only that file.
    return openWalked(walked,
        { GENERIC_READ | GENERIC_WRITE | DELETE, kShareMode, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, FILE_ATTRIBUTE_NORMAL });
}

// The share mode of the open keeps other saves out already.
IoResult lock(FileHandle)
{
    return {};
}

IoResult status(FileHandle file, FileStatus& result)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!win32::calls().getFileInformation(handleOf(file), &information))
        return lastFailure();
    result.size = (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    result.links = information.nNumberOfLinks;
    return {};
}

IoResult seek(FileHandle file, std::int64_t offset, DWORD from)
{
    LARGE_INTEGER position {};
    position.QuadPart = offset;
    return SetFilePointerEx(handleOf(file), position, nullptr, from) ? IoResult {} : lastFailure();
}

IoResult readAt(FileHandle file, std::int64_t offset, char* data, std::size_t size, std::size_t& got)
{
    got = 0;
    if (const IoResult moved = seek(file, offset, FILE_BEGIN); moved.failed())
        return moved;
    DWORD n = 0;
    if (!ReadFile(handleOf(file), data, static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)), &n, nullptr))
        return lastFailure();
    got = n;
    return {};
}

IoResult append(FileHandle file, const char* data, std::size_t size, std::size_t& written)
{
    written = 0;
    if (const IoResult moved = seek(file, 0, FILE_END); moved.failed())
        return moved;
    DWORD n = 0;
    if (!WriteFile(handleOf(file), data, static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)), &n, nullptr))
        return lastFailure();
    written = n;
    return {};
}

IoResult truncate(FileHandle file, std::int64_t length)
{
    if (const IoResult moved = seek(file, length, FILE_BEGIN); moved.failed())
        return moved;
    return SetEndOfFile(handleOf(file)) ? IoResult {} : lastFailure();
}

IoResult flush(FileHandle file)
{
    return FlushFileBuffers(handleOf(file)) ? IoResult {} : lastFailure();
}

// NTFS journals the new name with the file.
IoResult syncFolder(std::u16string_view)
{
    return {};
}

FileHandle duplicate(FileHandle file)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(
            GetCurrentProcess(), handleOf(file), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kNoFile;
    return reinterpret_cast<FileHandle>(copy);
}

IoResult close(FileHandle file)
{
    return CloseHandle(handleOf(file)) ? IoResult {} : lastFailure();
}

// Through the save's own handle, which shares no delete: nobody can have renamed the file or put
// another in its name meanwhile.
void removeCreated(FileHandle file, std::u16string_view)
{
    FILE_DISPOSITION_INFO remove { TRUE };
    SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &remove, sizeof remove);
}

const FileCalls kSystemCalls { takesPath, exists, openExisting, createNew, lock, status, readAt, append, truncate,
    flush, syncFolder, duplicate, close, removeCreated };

} // namespace

const FileCalls& systemFileCalls()
{
    return kSystemCalls;
}

} // namespace platform
