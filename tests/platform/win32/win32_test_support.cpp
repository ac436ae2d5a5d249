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

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}
