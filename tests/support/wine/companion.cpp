// A process that only waits to be ended, copied as bs5_.exe where a test needs the companion to
// be running (Toolhelp lists wine processes only, so a Linux process cannot stand in).
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    for (;;)
        Sleep(INFINITE);
}
