#include <windows.h>

#include <vector>

#include "platform/exceptions.h"
#include "toolkit/backend.h"
#include "toolkit/font.h"
#include "toolkit/win32/login_dialog.h"
#include "toolkit/win32/support.h"

namespace toolkit::win32 {
namespace {

using Texts = backend::LoginDialogTexts;

// A dialog template in memory (DLGTEMPLATE and its items), as a resource file would give it.
class DialogTemplate
{
public:
    DialogTemplate(
        DWORD style, short width, short height, const char16_t* caption, WORD points, const std::u16string& face)
    {
        add32(style);
        add32(0);
        m_countAt = m_words.size();
        m_words.push_back(0);
        for (short value : { short { 0 }, short { 0 }, width, height })
            m_words.push_back(static_cast<WORD>(value));
        m_words.push_back(0); // no menu
        m_words.push_back(0); // the dialog class
        addText(caption);
        m_words.push_back(points);
        addText(face.c_str());
    }

    // kind: the predefined class's atom (0x80 button, 0x81 edit, 0x82 static).
    void item(WORD kind, int id, DWORD style, short x, short y, short width, short height, const char16_t* text = u"")
    {
        if (m_words.size() % 2)
            m_words.push_back(0); // items start on a DWORD
        add32(WS_CHILD | WS_VISIBLE | style);
        add32(0);
        for (short value : { x, y, width, height })
            m_words.push_back(static_cast<WORD>(value));
        m_words.push_back(static_cast<WORD>(id));
        m_words.push_back(0xFFFF);
        m_words.push_back(kind);
        addText(text);
        m_words.push_back(0); // no creation data
        ++m_words[m_countAt];
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void add32(DWORD value)
    {
        m_words.push_back(LOWORD(value));
        m_words.push_back(HIWORD(value));
    }
    void addText(const char16_t* text)
    {
        for (; *text; ++text)
            m_words.push_back(*text);
        m_words.push_back(0);
    }

    std::vector<WORD> m_words;
    std::size_t m_countAt = 0;
};

constexpr WORD kButton = 0x80;
constexpr WORD kEdit = 0x81;
constexpr WORD kStatic = 0x82;

DialogTemplate loginTemplate()
{
    // The design's font as the controls show it, at its 11 pixels (8 points at 96 dpi); the dialog
    // manager scales it, and the dialog with it, to the monitor.
    const TFont designFont;
    const WORD points = static_cast<WORD>(MulDiv(-designFont.Height(), 72, 96));
    DialogTemplate dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 187, 88, Texts::caption,
        points, shownFace(designFont.Name()));
    dialog.item(kStatic, login::kDatabaseLabel, SS_LEFT, 7, 8, 50, 8, Texts::database);
    dialog.item(kStatic, login::kDatabaseName, SS_LEFT | SS_NOPREFIX, 60, 8, 120, 8);
    dialog.item(kStatic, login::kLine, SS_ETCHEDHORZ, 7, 21, 173, 1);
    dialog.item(kStatic, login::kUserNameLabel, SS_LEFT, 7, 32, 50, 8, Texts::userName);
    dialog.item(kEdit, login::kUserName, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 30, 120, 12);
    dialog.item(kStatic, login::kPasswordLabel, SS_LEFT, 7, 50, 50, 8, Texts::password);
    dialog.item(kEdit, login::kPassword, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 48, 120, 12);
    dialog.item(kButton, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 74, 68, 50, 14, Texts::ok);
    dialog.item(kButton, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 130, 68, 50, 14, Texts::cancel);
    return dialog;
}

struct Login
{
    const backend::LoginRequest& request;
    bool onTop = false;
    std::u16string userName;
    std::u16string password;
};

// The timer that brings the work done while the user answers: timer messages come after every paint
// the dialog's opening brought.
constexpr UINT_PTR kWhileWaitingTimer = 1;

void centreOnScreen(HWND dialog)
{
    RECT frame;
    GetWindowRect(dialog, &frame);
    MONITORINFO monitor {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
        area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK loginProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guarded([&]() -> LRESULT {
        switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetPropW(dialog, login::kProperty, reinterpret_cast<HANDLE>(1));
            const Login& login = *reinterpret_cast<const Login*>(lParam);
            SetDlgItemTextW(dialog, login::kDatabaseName, wide(login.request.databaseName));
            SetDlgItemTextW(dialog, login::kUserName, wide(login.request.userName));
            for (int field : { login::kUserName, login::kPassword })
                SendDlgItemMessageW(dialog, field, EM_LIMITTEXT, Texts::fieldLimit, 0);
            SendDlgItemMessageW(dialog, login::kPassword, EM_SETPASSWORDCHAR, L'*', 0);
            centreOnScreen(dialog);
            if (login.onTop)
                SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetFocus(GetDlgItem(dialog, login.request.focusPassword ? login::kPassword : login::kUserName));
            if (login.request.whileWaiting)
                SetTimer(dialog, kWhileWaitingTimer, USER_TIMER_MINIMUM, nullptr);
            return FALSE; // the focus is set
        }
        case WM_TIMER:
            if (wParam != kWhileWaitingTimer)
                return FALSE;
            KillTimer(dialog, kWhileWaitingTimer);
            reinterpret_cast<Login*>(GetWindowLongPtrW(dialog, DWLP_USER))->request.whileWaiting();
            return TRUE;
        case WM_COMMAND: {
            auto* login = reinterpret_cast<Login*>(GetWindowLongPtrW(dialog, DWLP_USER));
            if (LOWORD(wParam) == IDOK) {
                login->userName = windowText(GetDlgItem(dialog, login::kUserName));
                login->password = windowText(GetDlgItem(dialog, login::kPassword));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
        }
    });
}

} // namespace
} // namespace toolkit::win32

namespace toolkit::backend {

bool runLoginDialog(const LoginRequest& request, std::u16string& userName, std::u16string& password)
{
    using namespace win32;
    // The application owns it: it comes before the form; then its taskbar button shows the Title.
    Login login { request, anyWindowOnTop(), {}, {} };
    HWND owner = applicationWindow();
    showApplicationWindow();
    const DialogTemplate dialog = loginTemplate();
    INT_PTR result = 0;
    {
        const ModalScope blocked(owner);
        result = DialogBoxIndirectParamW(
            instance(), dialog.get(), owner, loginProcedure, reinterpret_cast<LPARAM>(&login));
    }
    if (result == -1)
        throw Exception(u"Error creating window");
    if (result != IDOK)
        return false;
    userName = std::move(login.userName);
    password = std::move(login.password);
    return true;
}

} // namespace toolkit::backend
