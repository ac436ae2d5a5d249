#pragma once

// Files and folders for the Windows platform tests, through the system's calls alone, so that a
// fault of the code under test cannot hide in the test's own view of the disk.

#include <optional>
#include <string>
#include <string_view>

// A fresh folder below parent (the user's temp folder by default), removed with all it holds.
class TempFolder
{
public:
    explicit TempFolder(const std::wstring& parent = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return m_path; }
    std::wstring file(std::wstring_view name) const { return m_path + L"\\" + std::wstring(name); }

private:
    std::wstring m_path;
};

// The bytes of the file at path; none when it cannot be opened.
std::optional<std::string> readBytes(const std::wstring& path);
void writeBytes(const std::wstring& path, std::string_view bytes);
bool entryExists(const std::wstring& path);

// The test program's own path and folder, and a helper program of tests/support/wine.
std::wstring testProgramPath();
std::wstring testProgramFolder();
std::wstring helperProgram(std::wstring_view fileName);

std::u16string u16(std::wstring_view text);
std::wstring wide(std::u16string_view text);

#include <functional>
#include <map>
#include <vector>

#include <windows.h>

// The system's calls under the path walk (platform/win32/path_walk.h), passing through to the real
// ones except for what a case makes up: links (wine shows none), owners, access lists, a second
// name, the user's groups. Entries are named by their full paths.
namespace fakewin {

struct Link
{
    DWORD tag = IO_REPARSE_TAG_SYMLINK;
    std::wstring owner; // a SID string
    std::wstring target;
};

struct Behaviour
{
    std::map<std::wstring, Link> links;
    // Made-up security: an entry's owner (the user's by default) and a folder's access list in SDDL
    // ("D:..."; the user, SYSTEM and Administrators by default).
    std::map<std::wstring, std::wstring> owners;
    std::map<std::wstring, std::wstring> accessLists;
    // Names that lead to a file, where a case says so.
    std::map<std::wstring, DWORD> nameCounts;
    bool administrator = false;
    // Runs once, before the open for writing of the path, as another program would meanwhile.
    std::function<void(const std::wstring& path)> beforeWriteOpen;
    // Every entry opened, by path, in order.
    std::vector<std::wstring> opened;
    std::map<HANDLE, std::wstring> paths;
};
extern Behaviour behaviour;

std::wstring userSid();

// Puts the fake in place for its lifetime, with a fresh behaviour.
struct Scope
{
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The reparse data of a link to target, as the file system gives it.
std::string reparseData(DWORD tag, const std::wstring& target);

bool wasOpened(const std::wstring& path);

} // namespace fakewin
