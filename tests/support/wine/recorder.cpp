// Stands in for the shell's handler of .lnk and .txt files in a test prefix (scripts/lib/wine.sh
// registers it in HKCR): each start appends one record to the file that STOPWATCH_RECORDER_LOG
// names (a Windows path), in UTF-8:
//   current folder<TAB>argument count<TAB>argument 1<TAB>argument 2...<LF>
// A record goes out in one write, after the one before it; a reader that counts only lines ending
// in LF never takes a record still being written.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string toUtf8(const std::wstring& text)
{
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(
            CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring currentFolder()
{
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t logPath[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"STOPWATCH_RECORDER_LOG", logPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return 2;
    std::wstring record = currentFolder() + L'\t' + std::to_wstring(argc - 1);
    for (int i = 1; i < argc; ++i)
        record += L'\t' + std::wstring(argv[i]);
    record += L'\n';
    LocalFree(argv);
    const std::string bytes = toUtf8(record);

    // Recorders take turns: wine computes the end of the file itself and writes there, so two
    // append-only handles open at once can write over each other's record. Without write sharing a
    // second recorder's open fails until the first has closed (share modes hold between the
    // processes of one prefix).
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileW(
            logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION)
            return 1;
        if (file == INVALID_HANDLE_VALUE)
            Sleep(5);
    }
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    return ok ? 0 : 1;
}
