#include "platform/settings.h"

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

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

std::wstring folderOf(const std::wstring& path)
{
    const std::size_t last = path.find_last_of(L'\\');
    return last == std::wstring::npos ? std::wstring(L".") : path.substr(0, last == 2 ? 3 : last);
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
// other accounts cannot put a file or change one; the file and its folder belong to the user (the
// owner of either could change the file's access list, or put another file in its place); and its
// access list lets no whole-system group read it.
std::u16string exposureOf(HANDLE file)
{
    const std::u16string profile = knownFolder(FOLDERID_Profile);
    const std::wstring location = finalPath(file);
    if (profile.empty() || !isInside(location, finalFolderPath(win32::toWide(profile))))
        return u"it lies outside your profile folder " + profile;
    const std::wstring user = win32::currentUserSid();
    std::wstring owner;
    if (const DWORD rc = win32::ownerOfHandle(file, owner); rc != ERROR_SUCCESS)
        return u"its owner cannot be read: " + systemMessage(rc);
    if (owner != user)
        return u"it belongs to " + accountName(owner) + u", not to you";
    std::wstring folderOwner;
    if (const DWORD rc = win32::ownerOfPath(folderOf(location).c_str(), folderOwner); rc != ERROR_SUCCESS)
        return u"its folder cannot be checked: " + systemMessage(rc);
    if (folderOwner != user)
        return u"its folder belongs to " + accountName(folderOwner) + u", not to you";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = GetSecurityInfo(
        file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS)
        return u"its access list cannot be read: " + systemMessage(rc);
    std::u16string exposure = win32::daclExposure(dacl);
    LocalFree(descriptor);
    return exposure;
}

} // namespace

std::u16string userConfigFolder()
{
    return knownFolder(FOLDERID_RoamingAppData);
}

IniValue readIniValue(const std::u16string& path, std::u16string_view group, std::u16string_view key)
{
    IniValue result;
    const std::wstring native = win32::toWide(path);
    const HANDLE file = CreateFileW(native.c_str(), GENERIC_READ | READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return result;
        result.fileExists = true;
        // A folder cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
        else
            result.problem = cannotRead(path, error);
        return result;
    }
    result.fileExists = true;
    std::string bytes;
    LARGE_INTEGER size {};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        result.problem = settingFileProblem(path, u"cannot be read: it is not a regular file");
    } else if (!GetFileSizeEx(file, &size)) {
        result.problem = cannotRead(path, GetLastError());
    } else if (size.QuadPart > kMaxFileSize) {
        result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
    } else {
        result.exposure = exposureOf(file);
        result.ownerOnly = result.exposure.empty();
        char buffer[4096];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
                result.problem = cannotRead(path, GetLastError());
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, got);
            // The file may grow while it is read.
            if (static_cast<LONGLONG>(bytes.size()) > kMaxFileSize) {
                result.problem = settingFileProblem(path, u"cannot be read: it is too large for a setting file");
                break;
            }
        }
    }
    CloseHandle(file);
    if (result.problem.empty())
        parseIniText(bytes, group, key, path, result);
    return result;
}

} // namespace platform
