#pragma once

// The Win32 backend's shared pieces; included by its sources and its test API only.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/colors.h"
#include "toolkit/backend.h"

class TFont;

namespace toolkit::win32 {

// wchar_t is UTF-16 on Windows: our texts pass as they are.
inline const wchar_t* wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
std::wstring toWide(std::u16string_view text);
std::u16string fromWide(std::wstring_view text);
std::u16string windowText(HWND window);
std::wstring className(HWND window);

// System colours (the 0x80000000 bit) through GetSysColor; the others are COLORREFs already.
COLORREF toColorRef(TColor color);

// Sizes are design pixels at 96 dpi; windows and fonts take them scaled to their monitor's dpi.
UINT systemDpi();
UINT windowDpi(HWND window);
int scaled(int designPixels, UINT dpi);
int unscaled(int devicePixels, UINT dpi);
// The outer size of a window whose client area is `client` device pixels.
SIZE windowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// What a control's font is made from: the design's face, pixel height (negative: the characters'
// height), weight, and the text colour the control draws with.
struct FontSpec
{
    std::u16string name;
    int height = 0;
    bool bold = false;
    TColor color = 0;
    bool sameFace(const FontSpec& other) const
    {
        return name == other.name && height == other.height && bold == other.bold;
    }
};
FontSpec fontSpec(const TFont& font);
// The face a design's font is shown in. "MS Sans Serif" is a bitmap face on Windows, which font
// linking does not extend: Chinese in it shows as boxes off a Chinese-language Windows. Its TrueType
// successor "Microsoft Sans Serif" is linked to the Chinese faces on every language of Windows.
std::u16string shownFace(const std::u16string& designFace);
// Owned by the caller, who deletes it once no window uses it.
HFONT createFont(const FontSpec& font, UINT dpi);

// The last guard of every window procedure and callback: nothing may unwind into the system's code
// that called it. What is caught is reported as a handler's failure is.
void reportCallbackFailure() noexcept;
template <class Body> LRESULT guarded(Body&& body, LRESULT onFailure = 0) noexcept
{
    try {
        return body();
    } catch (...) {
        reportCallbackFailure();
        return onFailure;
    }
}

HINSTANCE instance();
// Registers a window class of ours once; its name is returned.
const wchar_t* registerClass(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr);

// The application's window, which owns every form and carries the taskbar button with the Title;
// null while there is no application object.
HWND applicationWindow();
void setApplicationWindow(HWND window);
// Shows the application's window (without size, so nothing of it is seen but its taskbar button).
void showApplicationWindow();
// Minimizes the application's window and with it the forms it owns, as the main window's minimize does.
void minimizeApplication();
// The main window's first show, in the state the program was started with: maximized for the show
// command SW_SHOWMAXIMIZED (a shortcut set to run maximized, start /max), minimized with the
// application for SW_SHOWMINNOACTIVE, else normal.
void showAtStart(HWND mainWindow);
constexpr wchar_t kFormClass[] = L"StopwatchForm";
bool isFormWindow(HWND window);

// The keyboard interface of forms and dialogs (Tab, Shift+Tab, Enter, Esc, Space): true when the
// message went to IsDialogMessageW. Then one message as the program's loop delivers it.
bool dispatchDialogMessage(MSG& message);
void deliver(MSG& message);

// Every top-level window of this thread, topmost first; every descendant of a window.
std::vector<HWND> threadWindows();
std::vector<HWND> childWindows(HWND parent);
// The top-level windows of this thread that a user sees and can use, topmost first.
std::vector<HWND> usableThreadWindows();
// The window a modal box is owned by: the program's active window, else a usable window of the
// thread, else (before any window is shown) the application's, so the box gets no taskbar button of
// its own.
HWND modalOwner();
bool anyWindowOnTop();

// While a modal window is open, the program's other windows are disabled, as an application-modal
// window blocks them all; `owner` is left to the modal window, which disables and enables it itself.
class ModalScope
{
public:
    explicit ModalScope(HWND owner);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    std::vector<HWND> m_disabled;
};

} // namespace toolkit::win32
