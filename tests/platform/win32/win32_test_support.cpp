#include "win32_test_support.h"

#include <doctest.h>

#include <vector>

#include <windows.h>

namespace {

void removeTree(const std::wstring& path)
{
    WIN32_FIND_DATAW entry {};
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                removeTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring tempPath()
{
    std::wstring path(MAX_PATH + 1, L'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

} // namespace

TempFolder::TempFolder(const std::wstring& parent)
{
    const std::wstring base = parent.empty() ? tempPath() : parent;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const std::wstring candidate
            = base + L"\\platform-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(candidate.c_str(), nullptr))
            m_path = candidate;
    }
    REQUIRE_MESSAGE(!m_path.empty(), "no temp folder below the base folder");
}

TempFolder::~TempFolder()
{
    removeTree(m_path);
}

std::optional<std::string> readBytes(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void writeBytes(const std::wstring& path, std::string_view bytes)
{
    const HANDLE file
        = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    REQUIRE((ok && written == bytes.size()));
}

bool entryExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring testProgramPath()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

std::wstring testProgramFolder()
{
    const std::wstring path = testProgramPath();
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring helperProgram(std::wstring_view fileName)
{
    return testProgramFolder() + L"\\" + STOPWATCH_WINE_HELPERS + L"\\" + std::wstring(fileName);
}

std::u16string u16(std::wstring_view text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

#include <algorithm>
#include <utility>

#include <sddl.h>
#include <winternl.h>

#include "platform/win32/path_walk.h"

namespace fakewin {

Behaviour behaviour;

namespace {

const platform::win32::SystemCalls& real()
{
    return platform::win32::systemCalls();
}

const std::wstring* pathOf(HANDLE handle)
{
    const auto found = behaviour.paths.find(handle);
    return found == behaviour.paths.end() ? nullptr : &found->second;
}

const Link* linkOf(HANDLE handle)
{
    const std::wstring* path = pathOf(handle);
    if (path == nullptr)
        return nullptr;
    const auto found = behaviour.links.find(*path);
    return found == behaviour.links.end() ? nullptr : &found->second;
}

void record(HANDLE handle, const std::wstring& path)
{
    behaviour.paths[handle] = path;
    behaviour.opened.push_back(path);
}

DWORD openRoot(const std::wstring& root, HANDLE& folder)
{
    const DWORD error = real().openRoot(root, folder);
    if (error == ERROR_SUCCESS)
        record(folder, root);
    return error;
}

DWORD openEntry(HANDLE parent, const std::wstring& name, const platform::win32::EntryOpen& how, HANDLE& entry)
{
    // Every folder the walk opens came through here or openRoot.
    const std::wstring* folder = pathOf(parent);
    const std::wstring parentPath = folder != nullptr ? *folder : std::wstring();
    const std::wstring path = platform::win32::joinPath(parentPath, name);
    if ((how.access & GENERIC_WRITE) != 0 && behaviour.beforeWriteOpen)
        std::exchange(behaviour.beforeWriteOpen, nullptr)(path);
    const auto link = behaviour.links.find(path);
    if (link != behaviour.links.end() && IsReparseTagNameSurrogate(link->second.tag)
        && (how.options & FILE_OPEN_REPARSE_POINT) == 0) {
        // An open that does not ask for the link itself goes where it leads, as the system's would.
        const std::wstring& target = link->second.target;
        const std::wstring to = target.size() > 1 && (target[1] == L':' || target[0] == L'\\')
            ? target
            : platform::win32::joinPath(parentPath, target);
        entry = CreateFileW(to.c_str(), how.access, how.share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (entry == INVALID_HANDLE_VALUE)
            return GetLastError();
        record(entry, to);
        return ERROR_SUCCESS;
    }
    const DWORD error = real().openEntry(parent, name, how, entry);
    if (error == ERROR_SUCCESS)
        record(entry, path);
    return error;
}

BOOL getFileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* information)
{
    if (!real().getFileInformation(file, information))
        return FALSE;
    if (linkOf(file) != nullptr)
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (const std::wstring* path = pathOf(file)) {
        if (const auto count = behaviour.nameCounts.find(*path); count != behaviour.nameCounts.end())
            information->nNumberOfLinks = count->second;
    }
    return TRUE;
}

BOOL getReparseTag(HANDLE file, DWORD* tag)
{
    if (const Link* link = linkOf(file)) {
        *tag = link->tag;
        return TRUE;
    }
    return real().getReparseTag(file, tag);
}

DWORD readReparseData(HANDLE file, std::string& data)
{
    if (const Link* link = linkOf(file)) {
        data = reparseData(link->tag, link->target);
        return ERROR_SUCCESS;
    }
    return real().readReparseData(file, data);
}

DWORD securityOf(HANDLE entry, platform::win32::SecurityDescriptor& descriptor)
{
    const std::wstring* path = pathOf(entry);
    if (path == nullptr)
        return real().securityOf(entry, descriptor);
    std::wstring owner = userSid();
    if (const Link* link = linkOf(entry))
        owner = link->owner;
    else if (const auto found = behaviour.owners.find(*path); found != behaviour.owners.end())
        owner = found->second;
    std::wstring access = L"D:P(A;;FA;;;" + userSid() + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    if (const auto found = behaviour.accessLists.find(*path); found != behaviour.accessLists.end())
        access = found->second;
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"O:" + owner + access).c_str(), SDDL_REVISION_1, &made, nullptr))
        return GetLastError();
    descriptor.reset(made);
    return ERROR_SUCCESS;
}

platform::win32::User currentUser()
{
    return { userSid(), behaviour.administrator };
}

const platform::win32::SystemCalls kCalls { openRoot, openEntry, getFileInformation, getReparseTag, readReparseData,
    securityOf, currentUser };

} // namespace

std::wstring userSid()
{
    static const std::wstring sid = platform::win32::currentUser().sid;
    return sid;
}

Scope::Scope()
{
    behaviour = {};
    platform::win32::setSystemCalls(&kCalls);
}

Scope::~Scope()
{
    platform::win32::setSystemCalls(nullptr);
    behaviour = {};
}

std::string reparseData(DWORD tag, const std::wstring& target)
{
    const bool absolute = target.size() > 1 && (target[1] == L':' || target.starts_with(L"\\\\"));
    std::wstring substitute = target;
    if (target.starts_with(L"\\\\?\\"))
        substitute = L"\\??\\" + target.substr(4);
    else if (target.starts_with(L"\\\\"))
        substitute = L"\\??\\UNC\\" + target.substr(2);
    else if (absolute)
        substitute = L"\\??\\" + target;
    const std::wstring print = target;
    const auto bytes = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    const auto word = [](std::size_t value) { return std::string { char(value & 0xFF), char((value >> 8) & 0xFF) }; };
    const auto dword = [&](std::size_t value) { return word(value & 0xFFFF) + word(value >> 16); };
    std::string names = bytes(substitute) + bytes(print);
    std::string body = word(0) + word(substitute.size() * 2) + word(substitute.size() * 2) + word(print.size() * 2);
    if (tag == IO_REPARSE_TAG_SYMLINK)
        body += dword(absolute ? 0 : 1);
    body += names;
    return dword(tag) + word(body.size()) + word(0) + body;
}

bool wasOpened(const std::wstring& path)
{
    return std::find(behaviour.opened.begin(), behaviour.opened.end(), path) != behaviour.opened.end();
}

} // namespace fakewin
