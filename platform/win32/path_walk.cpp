#include "platform/win32/path_walk.h"

#include <algorithm>
#include <vector>

#include <aclapi.h>
#include <winternl.h>

namespace platform::win32 {
namespace {

// The system's own limit of reparse points followed in one open.
constexpr int kMaxLinks = 63;
constexpr ACCESS_MASK kLookAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// NtCreateFile opens a name relative to an open folder, which no Win32 call does; it is taken from
// ntdll (in every process) so the program imports no DLL beyond the usual ones.
using CreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
    ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

struct NtCalls
{
    CreateFileFunction createFile = nullptr;
    StatusToErrorFunction statusToError = nullptr;
};

const NtCalls& nt()
{
    static const NtCalls calls = [] {
        NtCalls found;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            found.createFile
                = reinterpret_cast<CreateFileFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
            found.statusToError = reinterpret_cast<StatusToErrorFunction>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        return found;
    }();
    return calls;
}

DWORD openRoot(const std::wstring& root, HANDLE& folder)
{
    for (const ACCESS_MASK access : { kLookAccess, ACCESS_MASK { FILE_READ_ATTRIBUTES } }) {
        folder
            = CreateFileW(root.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE)
            return ERROR_SUCCESS;
        if (GetLastError() != ERROR_ACCESS_DENIED)
            break;
    }
    return GetLastError();
}

DWORD openEntry(HANDLE parent, const std::wstring& name, const EntryOpen& how, HANDLE& entry)
{
    entry = INVALID_HANDLE_VALUE;
    if (nt().createFile == nullptr || nt().statusToError == nullptr)
        return ERROR_PROC_NOT_FOUND;
    if (name.size() > 0x7FFF)
        return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING objectName {};
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes {};
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS result = nt().createFile(&opened, how.access | SYNCHRONIZE, &attributes, &status, nullptr,
        how.attributes, how.share, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0)
        return nt().statusToError(result);
    entry = opened;
    return ERROR_SUCCESS;
}

BOOL getReparseTag(HANDLE file, DWORD* tag)
{
    FILE_ATTRIBUTE_TAG_INFO info {};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info))
        return FALSE;
    *tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
    return TRUE;
}

DWORD readReparseData(HANDLE link, std::string& data)
{
    data.assign(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD got = 0;
    if (!DeviceIoControl(
            link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()), &got, nullptr))
        return GetLastError();
    data.resize(got);
    return ERROR_SUCCESS;
}

DWORD securityOf(HANDLE entry, SecurityDescriptor& descriptor)
{
    PSECURITY_DESCRIPTOR found = nullptr;
    const DWORD rc = GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        nullptr, nullptr, nullptr, nullptr, &found);
    descriptor.reset(rc == ERROR_SUCCESS ? found : nullptr);
    return rc;
}

const SystemCalls kSystemCalls { openRoot, openEntry,
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* information) { return GetFileInformationByHandle(file, information); },
    getReparseTag, readReparseData, securityOf, currentUser };
const SystemCalls* g_calls = &kSystemCalls;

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

// The path as the system takes it: absolute, "." and ".." resolved in the text, "/" as "\".
std::wstring fullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
    return {};
}

// The end of the first count names of path after start.
std::size_t afterNames(const std::wstring& path, std::size_t start, int count)
{
    std::size_t at = start;
    for (int i = 0; i < count; ++i) {
        at = path.find(L'\\', at);
        if (at == std::wstring::npos)
            return std::wstring::npos;
        ++at;
    }
    return at;
}

// The root a full path is walked from ("C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\") and the names after it. A device's path ("\\.\NUL", which "NUL" is in any
// folder) has none: it names no file.
bool splitRoot(const std::wstring& path, std::wstring& root, std::wstring& rest)
{
    std::size_t end = std::wstring::npos;
    if (path.starts_with(LR"(\\?\UNC\)"))
        end = afterNames(path, 8, 2);
    else if (path.starts_with(LR"(\\?\)"))
        end = afterNames(path, 4, 1);
    else if (path.starts_with(LR"(\\.\)"))
        return false;
    else if (path.starts_with(LR"(\\)"))
        end = afterNames(path, 2, 2);
    else if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        end = 3;
    if (end == std::wstring::npos) {
        // "\\server\share" without its last separator is a root too.
        if (!path.starts_with(LR"(\\)") || path.starts_with(LR"(\\.\)"))
            return false;
        root = path + L"\\";
        rest.clear();
        return true;
    }
    root = path.substr(0, end);
    rest = path.substr(end);
    return true;
}

std::vector<std::wstring> namesOf(const std::wstring& rest)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(L'\\', start), rest.size());
        if (end > start)
            names.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A link's target as a path of its own: an absolute one as it stands, one rooted in "\" on the
// link's volume, any other relative to the link's folder.
std::wstring targetPath(const std::wstring& target, const std::wstring& folderPath)
{
    if (target.starts_with(LR"(\\)") || (target.size() >= 2 && target[1] == L':'))
        return target;
    if (target.starts_with(L'\\')) {
        std::wstring root;
        std::wstring rest;
        splitRoot(folderPath, root, rest);
        return root + target.substr(1);
    }
    return joinPath(folderPath, target);
}

// Opens an entry to look at it; where its security may not be read, without.
DWORD look(HANDLE folder, const std::wstring& name, Handle& entry)
{
    HANDLE opened = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (const ACCESS_MASK access : { kLookAccess, ACCESS_MASK { FILE_READ_ATTRIBUTES } }) {
        error = calls().openEntry(folder, name, { access, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT }, opened);
        if (error != ERROR_ACCESS_DENIED)
            break;
    }
    entry.reset(error == ERROR_SUCCESS ? opened : INVALID_HANDLE_VALUE);
    return error;
}

std::wstring ownerOf(HANDLE entry)
{
    SecurityDescriptor descriptor;
    return calls().securityOf(entry, descriptor) == ERROR_SUCCESS ? descriptor.owner() : std::wstring();
}

} // namespace

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void Handle::reset(HANDLE handle)
{
    if (valid())
        CloseHandle(m_handle);
    m_handle = handle;
}

const SystemCalls& systemCalls()
{
    return kSystemCalls;
}

void setSystemCalls(const SystemCalls* calls)
{
    g_calls = calls != nullptr ? calls : &kSystemCalls;
}

const SystemCalls& calls()
{
    return *g_calls;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool linkTarget(const std::string& data, std::wstring& target)
{
    LinkReparseData header {};
    if (data.size() < sizeof header)
        return false;
    std::copy_n(data.data(), sizeof header, reinterpret_cast<char*>(&header));
    std::size_t names = sizeof header;
    ULONG flags = 0;
    if (header.tag == IO_REPARSE_TAG_SYMLINK) {
        if (data.size() < names + sizeof flags)
            return false;
        std::copy_n(data.data() + names, sizeof flags, reinterpret_cast<char*>(&flags));
        names += sizeof flags;
    } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return false;
    }
    const std::size_t start = names + header.substituteOffset;
    if (header.substituteLength == 0 || header.substituteLength % sizeof(wchar_t) != 0
        || start + header.substituteLength > data.size())
        return false;
    std::wstring name(header.substituteLength / sizeof(wchar_t), L'\0');
    std::copy_n(data.data() + start, header.substituteLength, reinterpret_cast<char*>(name.data()));
    target = (flags & kRelativeSymbolicLink) != 0 ? name : fromSubstituteName(std::move(name));
    return true;
}

Walked walkPath(const std::wstring& path, LastName last)
{
    Walked walked;
    walked.user = calls().currentUser();
    const auto fail = [&walked](DWORD error) -> Walked {
        walked.error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
        return std::move(walked);
    };
    std::wstring current = fullPath(path);
    bool lastThroughLink = false;
    for (int links = 0;;) {
        std::wstring root;
        std::wstring rest;
        if (current.empty())
            return fail(ERROR_INVALID_NAME);
        if (!splitRoot(current, root, rest))
            return fail(ERROR_ACCESS_DENIED);
        HANDLE opened = INVALID_HANDLE_VALUE;
        if (const DWORD error = calls().openRoot(root, opened); error != ERROR_SUCCESS)
            return fail(error);
        Handle folder(opened);
        std::wstring folderPath = root;
        const std::vector<std::wstring> names = namesOf(rest);
        // A root names a folder, which takes no file.
        if (names.empty())
            return fail(ERROR_ACCESS_DENIED);
        bool followed = false;
        for (std::size_t i = 0; i < names.size() && !followed; ++i) {
            const bool isLast = i + 1 == names.size();
            Handle entry;
            if (const DWORD error = look(folder.get(), names[i], entry); error != ERROR_SUCCESS) {
                if (!isLast)
                    return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
                walked.absent = error == ERROR_FILE_NOT_FOUND && !lastThroughLink;
                walked.throughLink = lastThroughLink;
                walked.folder = std::move(folder);
                walked.folderPath = folderPath;
                walked.name = names[i];
                return fail(error);
            }
            BY_HANDLE_FILE_INFORMATION information {};
            DWORD tag = 0;
            // A device or a pipe would swallow the line or block.
            if (GetFileType(entry.get()) != FILE_TYPE_DISK)
                return fail(ERROR_ACCESS_DENIED);
            if (!calls().getFileInformation(entry.get(), &information) || !calls().getReparseTag(entry.get(), &tag))
                return fail(GetLastError());
            // Only a name surrogate (a symbolic link, a junction) leads elsewhere; other reparse points
            // (a cloud file's placeholder, a deduplicated file) are the file or folder itself.
            const bool link
                = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
            if (link && (!isLast || last == LastName::follow)) {
                if (++links > kMaxLinks)
                    return fail(ERROR_CANT_RESOLVE_FILENAME);
                const std::wstring linkOwner = ownerOf(entry.get());
                if (!ownedByUser(linkOwner, walked.user) && (linkOwner.empty() || linkOwner != ownerOf(folder.get()))) {
                    walked.refused = true;
                    walked.refusedLink = joinPath(folderPath, names[i]);
                    walked.refusedOwner = linkOwner;
                    return fail(ERROR_ACCESS_DENIED);
                }
                std::string data;
                std::wstring target;
                if (calls().readReparseData(entry.get(), data) != ERROR_SUCCESS || !linkTarget(data, target))
                    return fail(ERROR_ACCESS_DENIED);
                std::wstring next = targetPath(target, folderPath);
                for (std::size_t j = i + 1; j < names.size(); ++j)
                    next = joinPath(next, names[j]);
                current = fullPath(next);
                lastThroughLink = lastThroughLink || isLast;
                followed = true;
                continue;
            }
            if (isLast) {
                walked.throughLink = lastThroughLink;
                walked.entry = information;
                walked.tag = tag;
                walked.folder = std::move(folder);
                walked.folderPath = folderPath;
                walked.name = names[i];
                return walked;
            }
            if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return fail(ERROR_PATH_NOT_FOUND);
            folder = std::move(entry);
            folderPath = joinPath(folderPath, names[i]);
        }
    }
}

} // namespace platform::win32
