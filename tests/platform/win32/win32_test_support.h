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
std::string hex(std::string_view bytes);
