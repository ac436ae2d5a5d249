#pragma once

#include <string>

#include <windows.h>

namespace platform::win32 {

// The system calls through which a text file is looked at and reaches the disk; tests put their own
// in place to give a full disk, a failing flush, or links (which wine cannot make).
struct FileCalls
{
    // GetFileAttributesW: the entry at path itself, a link's own attributes.
    DWORD (*getFileAttributes)(const wchar_t* path);
    HANDLE (*createFile)(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL (*getFileInformation)(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
    // The reparse tag of an open entry, 0 when it is no reparse point.
    BOOL (*getReparseTag)(HANDLE file, DWORD* tag);
    // Where an open symbolic link or junction leads: an absolute path, or one relative to the
    // link's folder.
    BOOL (*readLinkTarget)(HANDLE link, std::wstring& target);
    // The owner of an open entry and of the entry at path, as SID strings (security.h); a system
    // error code, 0 on success.
    DWORD (*ownerOfHandle)(HANDLE file, std::wstring& sid);
    DWORD (*ownerOfPath)(const wchar_t* path, std::wstring& sid);
    BOOL (*writeFile)(HANDLE file, const void* data, DWORD size, DWORD* written);
    BOOL (*flushFileBuffers)(HANDLE file);
};

const FileCalls& systemFileCalls();
// The calls text files made from now on use; nullptr puts the system's back.
void setFileCalls(const FileCalls* calls);

} // namespace platform::win32
