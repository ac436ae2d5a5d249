// Stands in for a file type's open handler where a test needs the show command the shell passed on:
// started with a file, it writes "F S" to that file's path with ".shown" added, F 1 when its startup
// information carries a show command (STARTF_USESHOWWINDOW), S the command itself.
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2)
        return 2;
    const std::wstring path = std::wstring(argv[1]) + L".shown";
    LocalFree(argv);

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const std::string record = std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? 1 : 0) + " "
        + std::to_string(startup.wShowWindow);
    // Written whole under a temporary name, then moved in place: a reader never sees half of it.
    const std::wstring temporary = path + L".tmp";
    HANDLE file
        = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const bool ok = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr)
        && written == record.size();
    CloseHandle(file);
    return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
