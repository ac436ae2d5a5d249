#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/backend.h"
#include "toolkit/win32/support.h"

namespace toolkit::win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"StopwatchApplication";
// Posted when the application's window got the focus (its taskbar button was clicked).
constexpr UINT kActivateLastPopup = WM_APP + 1;
// Marks the windows the application's minimize hid, to be shown again when it is restored.
constexpr wchar_t kHiddenByMinimize[] = L"StopwatchHiddenByMinimize";

// The system hides the windows an owner's minimize hides, but wine only its pop-up windows: the
// forms are hidden here as well, and shown again on restore.
void showOwnedForms(HWND application, bool show)
{
    for (HWND window : threadWindows()) {
        if (!isFormWindow(window) || GetWindow(window, GW_OWNER) != application)
            continue;
        if (!show && IsWindowVisible(window)) {
            SetPropW(window, kHiddenByMinimize, reinterpret_cast<HANDLE>(1));
            ShowWindow(window, SW_HIDE);
        } else if (show && RemovePropW(window, kHiddenByMinimize)) {
            ShowWindow(window, SW_SHOWNA);
        }
    }
}

LRESULT CALLBACK applicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guarded([&]() -> LRESULT {
        switch (message) {
        case WM_SETFOCUS:
            PostMessageW(window, kActivateLastPopup, 0, 0);
            break;
        case kActivateLastPopup:
            // The window has no size: what the user meant is the form or the box it owns. After a
            // restore wine names no usable last active popup: then the program's topmost usable window.
            if (GetFocus() == window && !IsIconic(window)) {
                HWND popup = GetLastActivePopup(window);
                if (!popup || popup == window || !IsWindowVisible(popup) || !IsWindowEnabled(popup)) {
                    const std::vector<HWND> usable = usableThreadWindows();
                    popup = usable.empty() ? nullptr : usable.front();
                }
                if (popup)
                    SetActiveWindow(popup);
            }
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                minimizeApplication();
                return 0;
            }
            break;
        case WM_SIZE:
            if (wParam == SIZE_RESTORED)
                showOwnedForms(window, true);
            break;
        case WM_CLOSE:
            // "Close window" on the taskbar button closes the program as its main window's close box does.
            if (Application && Application->MainForm())
                Application->MainForm()->Close();
            return 0;
        default:
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    });
}

// The application object's native side: the window that owns the forms and carries the Title on the
// taskbar (the forms' captions are their own), and the message loop.
class Win32Application final : public backend::Application
{
public:
    explicit Win32Application(const std::u16string& title)
    {
        // Single-threaded apartment, as the shell's ShellExecuteW expects of its caller.
        m_ole = SUCCEEDED(OleInitialize(nullptr));
        INITCOMMONCONTROLSEX controls { sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES };
        InitCommonControlsEx(&controls);

        registerClass(kApplicationClass, applicationProcedure);
        // No size and no frame to size, so nothing of it shows but its taskbar button once it is shown.
        m_window = CreateWindowExW(0, kApplicationClass, wide(title),
            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, GetSystemMetrics(SM_CXSCREEN) / 2,
            GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, instance(), nullptr);
        if (!m_window) {
            if (m_ole)
                OleUninitialize();
            throw Exception(u"Error creating window");
        }
        HMENU menu = GetSystemMenu(m_window, FALSE);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
        setApplicationWindow(m_window);
    }

    ~Win32Application() override
    {
        setApplicationWindow(nullptr);
        DestroyWindow(m_window);
        // Left in the reverse order, so the thread is out of COM before the program ends.
        if (m_com)
            CoUninitialize();
        if (m_ole)
            OleUninitialize();
    }

    // The one start-up hook: COM for the thread, which is in its apartment already, so the count
    // only rises.
    void initialize() override
    {
        if (!m_com)
            m_com = SUCCEEDED(CoInitialize(nullptr));
    }

    void run() override
    {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            deliver(message);
    }

    void quit() override { PostQuitMessage(0); }

private:
    HWND m_window = nullptr;
    bool m_ole = false;
    bool m_com = false;
};

// What the program's starter asked for its main window (a shortcut's Run setting, start /max).
int startupShowCommand()
{
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

} // namespace

void showAtStart(HWND mainWindow)
{
    // The system would apply the command itself only to an unowned window: the forms are owned.
    switch (startupShowCommand()) {
    case SW_SHOWMAXIMIZED:
        ShowWindow(mainWindow, SW_SHOWMAXIMIZED);
        break;
    case SW_SHOWMINNOACTIVE:
        // As the user's minimize leaves it: the taskbar button minimized, the window shown on restore.
        SetPropW(mainWindow, kHiddenByMinimize, reinterpret_cast<HANDLE>(1));
        ShowWindow(applicationWindow(), SW_SHOWMINNOACTIVE);
        break;
    default:
        // Any other, SW_SHOWMINIMIZED (start /min) among them.
        ShowWindow(mainWindow, SW_SHOWNORMAL);
        break;
    }
}

void minimizeApplication()
{
    if (HWND application = applicationWindow(); application && !IsIconic(application)) {
        showOwnedForms(application, false);
        ShowWindow(application, SW_MINIMIZE);
    }
}

} // namespace toolkit::win32

namespace toolkit::backend {

std::unique_ptr<Application> createApplication(const std::u16string& title)
{
    return std::make_unique<win32::Win32Application>(title);
}

} // namespace toolkit::backend
