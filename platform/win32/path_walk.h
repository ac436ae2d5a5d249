#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <windows.h>

#include "platform/win32/security.h"

namespace platform::win32 {

// A handle, closed with its holder.
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE);

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// How an entry is opened (NtCreateFile's terms: FILE_OPEN or FILE_CREATE, FILE_OPEN_REPARSE_POINT...).
struct EntryOpen
{
    ACCESS_MASK access;
    ULONG share;
    ULONG disposition;
    ULONG options;
    ULONG attributes = 0;
};

// The calls through which paths are walked and their files opened; tests put their own in place to
// make up links, owners and access lists, which wine does not give.
struct SystemCalls
{
    // Opens the root of a full path ("C:\", "\\server\share\", "\\?\Volume{...}\") as a folder.
    DWORD (*openRoot)(const std::wstring& root, HANDLE& folder);
    // Opens name in the open folder and nothing else: a link itself when how's options hold
    // FILE_OPEN_REPARSE_POINT. A system error code, 0 on success.
    DWORD (*openEntry)(HANDLE folder, const std::wstring& name, const EntryOpen& how, HANDLE& entry);
    BOOL (*getFileInformation)(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
    // The reparse tag of an open entry, 0 when it is no reparse point.
    BOOL (*getReparseTag)(HANDLE file, DWORD* tag);
    // The reparse data (REPARSE_DATA_BUFFER) of an open link.
    DWORD (*readReparseData)(HANDLE link, std::string& data);
    // The owner and the access list of an open entry.
    DWORD (*securityOf)(HANDLE entry, SecurityDescriptor& descriptor);
    User (*currentUser)();
};
const SystemCalls& systemCalls();
// The calls walks made from now on use; nullptr puts the system's back.
void setSystemCalls(const SystemCalls* calls);
const SystemCalls& calls();

// Whether the walk follows a link in the path's last name, or stops at the link itself.
enum class LastName { follow, keep };

struct Walked
{
    DWORD error = ERROR_SUCCESS;
    // A link the owner rule does not follow stopped the walk (error is ERROR_ACCESS_DENIED then).
    bool refused = false;
    std::wstring refusedLink; // its path
    std::wstring refusedOwner;
    // The last name names nothing in the folder reached, and was not reached through a link of its
    // own: a file of that name may be made there.
    bool absent = false;
    bool throughLink = false; // the last name was reached through a link
    Handle folder;            // the folder that holds the entry (also when it is absent)
    std::wstring folderPath;
    std::wstring name;
    BY_HANDLE_FILE_INFORMATION entry {}; // the entry itself: a link's own when the walk kept it
    DWORD tag = 0;                       // its reparse tag
    User user;
};

// Walks path one name at a time, each opened from the folder before it (as NtCreateFile opens a
// name relative to a handle) with FILE_OPEN_REPARSE_POINT, so that nothing goes through a link
// before it has been looked at. A link (a symbolic link or a junction, on the way or in the last
// name) is followed, as the system follows it, 63 at most, only when it is the user's own
// (ownedByUser) or belongs to the owner of the folder that holds it: anyone else who may write a
// folder on the way could aim the path at any file the user may write, or at a server that would
// take the user's credentials. "." and ".." are the path's text's, as the system takes them.
Walked walkPath(const std::wstring& path, LastName last);

// The target of a symbolic link or a junction from its reparse data: an absolute path, or one
// relative to the link's folder. False when the data is no such link's or does not hold together.
bool linkTarget(const std::string& reparseData, std::wstring& target);

std::wstring joinPath(const std::wstring& folder, const std::wstring& name);

} // namespace platform::win32
