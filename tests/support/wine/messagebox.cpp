// Shows a system message box, as a reference for the look of the program's boxes: a test compares
// a box of the program with this one, pixel by pixel, to check its text.
//
//   messagebox.exe CAPTION TEXT [error]
// shows TEXT with one OK button, and the error icon with "error"; exits once it is answered.
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3 || argc > 4)
        return 1;
    const bool error = argc == 4 && std::wstring(argv[3]) == L"error";
    const int answer = MessageBoxW(nullptr, argv[2], argv[1], MB_OK | (error ? MB_ICONERROR : 0));
    LocalFree(argv);
    return answer == IDOK ? 0 : 1;
}
