#include <windows.h>

#include <cstdio>

#include "platform/utf.h"
#include "toolkit/backend.h"
#include "toolkit/win32/support.h"

namespace toolkit::backend {

void showMessageBox(const std::u16string& caption, const std::u16string& text, BoxIcon icon)
{
    // Owned by the active window, so it comes above it and blocks it; the program's other windows are
    // blocked as well.
    HWND owner = win32::modalOwner();
    // Before the main window the taskbar button is the application's, as for the login dialog.
    if (owner == win32::applicationWindow())
        win32::showApplicationWindow();
    UINT style = MB_OK | MB_APPLMODAL | (icon == BoxIcon::error ? MB_ICONERROR : 0);
    if (win32::anyWindowOnTop())
        style |= MB_TOPMOST;
    const win32::ModalScope blocked(owner);
    MessageBoxW(owner, win32::wide(text), win32::wide(caption), style);
}

void showFatalBox(const std::u16string& caption, const std::u16string& text)
{
    // No owner and task-modal: the program's windows may be gone or never made.
    if (!MessageBoxW(nullptr, win32::wide(text), win32::wide(caption), MB_OK | MB_TASKMODAL | MB_ICONERROR))
        std::fputs(platform::toUtf8(caption + u": " + text).c_str(), stderr);
}

} // namespace toolkit::backend
