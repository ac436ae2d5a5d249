// Keeps one hidden top-level window open for a whole test run: wine's desktop process ends a few
// seconds after the last window of the prefix closes, and the next program's first window then
// waits about ten seconds for a new one.
//
//   keepwarm.exe READY_FILE
// writes the ANSI code page it runs with (GetACP, in decimal) to READY_FILE (a Windows path) once
// its window exists, so the caller learns both that the desktop is up and which locale took; then
// it runs until it is ended.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR readyFile, int)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"StopwatchTestKeepWarm";
    if (!RegisterClassW(&windowClass))
        return 1;
    // Never shown, so no X window is mapped and the tests' window lists stay as they are.
    HWND window = CreateWindowExW(
        0, windowClass.lpszClassName, L"keepwarm", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;

    if (readyFile && *readyFile) {
        // Written to a side file and renamed, so the caller never reads half of it.
        const std::wstring partial = std::wstring(readyFile) + L".partial";
        HANDLE ready
            = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE)
            return 1;
        const std::string codePage = std::to_string(GetACP());
        DWORD written = 0;
        const bool ok = WriteFile(ready, codePage.data(), static_cast<DWORD>(codePage.size()), &written, nullptr)
            && written == codePage.size();
        CloseHandle(ready);
        if (!ok || !MoveFileExW(partial.c_str(), readyFile, MOVEFILE_REPLACE_EXISTING))
            return 1;
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
