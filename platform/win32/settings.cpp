#include "platform/settings.h"

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winternl.h>

#include "platform/win32/path_walk.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// A setting file is a few lines; anything larger is not one.
constexpr LONGLONG kMaxFileSize = 1 << 20;

std::u16string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::u16string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path)
        folder = win32::fromWide(path);
    CoTaskMemFree(path);
    return folder;
}

std::u16string systemMessage(DWORD error)
{
    LPWSTR text = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = length != 0 && text ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return u"error " + win32::fromWide(std::to_wstring(error));
    return win32::fromWide(message);
}

std::u16string cannotRead(const std::u16string& path, DWORD error)
{
    return settingFileProblem(path, u"cannot be read: " + systemMessage(error));
}

// The path the system resolves an open file or folder to, links followed, without the "\\?\" of
// the long-path namespace; empty when it cannot tell.
std::wstring finalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            if (path.starts_with(LR"(\\?\UNC\)"))
                return LR"(\\)" + path.substr(8);
            if (path.starts_with(LR"(\\?\)"))
                return path.substr(4);
            return path;
        }
        path.resize(length);
    }
    return {};
}

std::wstring finalFolderPath(const std::wstring& folder)
{
    const HANDLE handle
        = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return folder;
    std::wstring path = finalPath(handle);
    CloseHandle(handle);
    return path.empty() ? folder : path;
}

bool isInside(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty() || path.size() <= folder.size())
        return false;
    const bool boundary = folder.back() == L'\\' || path[folder.size()] == L'\\';
    return boundary
        && CompareStringOrdinal(
               path.data(), static_cast<int>(folder.size()), folder.data(), static_cast<int>(folder.size()), TRUE)
        == CSTR_EQUAL;
}

// An account by its name where the system knows it ("BUILTIN\Administrators"), else by its SID.
std::u16string accountName(const std::wstring& sidText)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText.c_str(), &sid))
        return win32::fromWide(sidText);
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use {};
    const bool found = LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use);
    LocalFree(sid);
    if (!found)
        return win32::fromWide(sidText);
    return win32::fromWide(domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
}

// Empty when a password in the file is the user's alone. It lies in the user's own profile, where
// other accounts cannot put a file or change one; the file and the folder that really holds it are
// the user's (the owner of either could change the file's access list, or put another file in its
// place); and its access list lets no whole-system group read it.
std::u16string exposureOf(HANDLE file, HANDLE folder, const win32::User& user)
{
    const std::u16string profile = knownFolder(FOLDERID_Profile);
    const std::wstring location = finalPath(file);
    if (profile.empty() || !isInside(location, finalFolderPath(win32::toWide(profile))))
        return u"it lies outside your profile folder " + profile;
    win32::SecurityDescriptor security;
    if (const DWORD rc = win32::calls().securityOf(file, security); rc != ERROR_SUCCESS)
        return u"its owner cannot be read: " + systemMessage(rc);
    if (const std::wstring owner = security.owner(); !win32::ownedByUser(owner, user))
        return u"it belongs to " + accountName(owner) + u", not to you";
    win32::SecurityDescriptor folderSecurity;
    if (const DWORD rc = win32::calls().securityOf(folder, folderSecurity); rc != ERROR_SUCCESS)
        return u"its folder cannot be checked: " + systemMessage(rc);
    if (const std::wstring owner = folderSecurity.owner(); !win32::ownedByUser(owner, user))
        return u"its folder belongs to " + accountName(owner) + u", not to you";
    return win32::daclExposure(security.dacl());
}

} // namespace

std::u16string userConfigFolder()
{
    return knownFolder(FOLDERID_RoamingAppData);
}

IniValue readIniValue(const std::u16string& path, std::u16string_view group, std::u16string_view key)
{
    IniValue result;
    // The links on the way under the log's rule: another user's link is not followed.
    const win32::Walked walked = win32::walkPath(win32::toWide(path), win32::LastName::follow);
    if (walked.error == ERROR_FILE_NOT_FOUND || walked.error == ERROR_PATH_NOT_FOUND)
        return result;
    result.fileExists = true;
    if (walked.refused) {
        result.problem = settingFileProblem(path,
            u"cannot be read: it is reached through the link " + win32::fromWide(walked.refusedLink) + u" of "
                + accountName(walked.refusedOwner) + u", which is neither yours nor its folder owner's");
        return result;
    }
    if (walked.error != ERROR_SUCCESS) {
        result.problem = cannotRead(path, walked.error);
        return result;
    }
    if ((walked.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
        return result;
    }
    const bool reparsed = (walked.entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE opened = INVALID_HANDLE_VALUE;
    const DWORD error = win32::calls().openEntry(walked.folder.get(), walked.name,
        { GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
            FILE_NON_DIRECTORY_FILE | (reparsed ? 0 : ULONG { FILE_OPEN_REPARSE_POINT }) },
        opened);
    if (error != ERROR_SUCCESS) {
        result.problem = cannotRead(path, error);
        return result;
    }
    const win32::Handle file(opened);
    BY_HANDLE_FILE_INFORMATION information {};
    if (!win32::calls().getFileInformation(file.get(), &information)) {
        result.problem = cannotRead(path, GetLastError());
        return result;
    }
    if (information.dwVolumeSerialNumber != walked.entry.dwVolumeSerialNumber
        || information.nFileIndexHigh != walked.entry.nFileIndexHigh
        || information.nFileIndexLow != walked.entry.nFileIndexLow) {
        result.problem = settingFileProblem(path, u"cannot be read: it was replaced while it was opened");
        return result;
    }
    std::string bytes;
    LARGE_INTEGER size {};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
        return result;
    }
    if (!GetFileSizeEx(file.get(), &size)) {
        result.problem = cannotRead(path, GetLastError());
        return result;
    }
    if (size.QuadPart > kMaxFileSize) {
        result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
        return result;
    }
    result.exposure = exposureOf(file.get(), walked.folder.get(), walked.user);
    result.ownerOnly = result.exposure.empty();
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            result.problem = cannotRead(path, GetLastError());
            return result;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // The file may grow while it is read.
        if (static_cast<LONGLONG>(bytes.size()) > kMaxFileSize) {
            result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
            return result;
        }
    }
    parseIniText(bytes, group, key, path, result);
    return result;
}

} // namespace platform
