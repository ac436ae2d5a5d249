// Holds a file open the way another program may while the stopwatch saves: read access, sharing
// reads only, so any open for writing fails with ERROR_SHARING_VIOLATION (share modes hold between
// the processes of one prefix).
//
//   holder.exe FILE READY_FILE RELEASE_FILE
// opens FILE (which must exist), writes "held" to READY_FILE once it holds it, then keeps it open
// until RELEASE_FILE exists; all three are Windows paths. Exits 0 after releasing, 2 when FILE
// could not be opened (READY_FILE then carries the error code).
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

// Written to a side file and renamed, so the caller never reads half of it.
bool writeWhole(const std::wstring& path, const std::string& text)
{
    const std::wstring partial = path + L".partial";
    HANDLE file
        = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok
        = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 1;
    const std::wstring path = argv[1], ready = argv[2], release = argv[3];
    LocalFree(argv);

    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        writeWhole(ready, std::to_string(GetLastError()));
        return 2;
    }
    if (!writeWhole(ready, "held"))
        return 1;
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(10);
    CloseHandle(file);
    return 0;
}
