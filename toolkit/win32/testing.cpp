#include "toolkit/testing.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <deque>

#include "toolkit/button.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/timer.h"
#include "toolkit/win32/login_dialog.h"
#include "toolkit/win32/native.h"
#include "toolkit/win32/testing_win32.h"

namespace toolkit::testing {
namespace {

using win32::fromWide;
using win32::windowText;

// A message box's text is the static control with this id, on Windows and under wine.
constexpr int kBoxTextId = 0xFFFF;
// Set on every modal window answered, so a later one made with the same handle is told apart.
constexpr wchar_t kAnsweredProperty[] = L"StopwatchTestAnswered";

bool isClass(HWND window, const wchar_t* name)
{
    return lstrcmpiW(win32::className(window).c_str(), name) == 0;
}

Bounds unscaled(const RECT& rect, UINT dpi)
{
    return { win32::unscaled(rect.left, dpi), win32::unscaled(rect.top, dpi),
        win32::unscaled(rect.right - rect.left, dpi), win32::unscaled(rect.bottom - rect.top, dpi) };
}

bool paintPending(HWND window)
{
    if (GetUpdateRect(window, nullptr, FALSE))
        return true;
    const std::vector<HWND> all = win32::childWindows(window);
    return std::any_of(all.begin(), all.end(), [](HWND child) { return GetUpdateRect(child, nullptr, FALSE) != 0; });
}

// A key as the keyboard gives it: down and up, to the window with the focus, through the loop.
void postKey(HWND target, WPARAM key)
{
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, key, 1 | scan);
    PostMessageW(target, WM_KEYUP, key, 1 | scan | (LPARAM { 1 } << 30) | (LPARAM { 1 } << 31));
    processEvents();
}

WPARAM virtualKey(Key key)
{
    switch (key) {
    case Key::enter:
        return VK_RETURN;
    case Key::space:
        return VK_SPACE;
    case Key::tab:
        return VK_TAB;
    case Key::escape:
        break;
    }
    return VK_ESCAPE;
}

void clickButton(HWND button)
{
    // Under wine BM_CLICK clicks a disabled button as well; the mouse cannot.
    if (button && IsWindowEnabled(button))
        SendMessageW(button, BM_CLICK, 0, 0);
}

class Win32Modal final : public Modal
{
public:
    explicit Win32Modal(HWND window)
        : m_window(window)
    {
    }

    HWND window() const { return m_window; }

    ModalKind kind() const override
    {
        if (GetPropW(m_window, win32::login::kProperty))
            return ModalKind::login;
        if (isClass(m_window, L"#32770") && GetDlgItem(m_window, kBoxTextId))
            return ModalKind::box;
        return ModalKind::other;
    }
    std::u16string caption() const override { return windowText(m_window); }
    std::u16string text() const override
    {
        return kind() == ModalKind::box ? windowText(GetDlgItem(m_window, kBoxTextId)) : std::u16string();
    }
    BoxIcon icon() const override
    {
        if (kind() != ModalKind::box)
            return BoxIcon::none;
        // The box shows its icon in a static control of the icon kind; without an icon that is hidden.
        for (HWND child : win32::childWindows(m_window)) {
            if (!isClass(child, WC_STATICW) || (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON
                || !IsWindowVisible(child))
                continue;
            const auto shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            if (!shown)
                continue;
            return shown == LoadIconW(nullptr, IDI_ERROR) ? BoxIcon::error : BoxIcon::other;
        }
        return BoxIcon::none;
    }
    int buttonCount() const override
    {
        const std::vector<HWND> all = win32::childWindows(m_window);
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [](HWND child) { return isClass(child, WC_BUTTONW) && IsWindowVisible(child); }));
    }
    bool onTop() const override { return (GetWindowLongPtrW(m_window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    bool open() const override
    {
        return IsWindow(m_window) && GetPropW(m_window, kAnsweredProperty) && IsWindowVisible(m_window);
    }
    void accept() override
    {
        if (kind() == ModalKind::other)
            close();
        else
            SendMessageW(m_window, WM_COMMAND, IDOK, 0);
    }
    void close() override { SendMessageW(m_window, WM_CLOSE, 0, 0); }

    std::u16string fieldText(LoginField field) const override { return windowText(fieldWindow(field)); }
    std::u16string shownFieldText(LoginField field) const override
    {
        std::u16string text = fieldText(field);
        if (field == LoginField::password)
            if (const auto mask = static_cast<char16_t>(SendMessageW(fieldWindow(field), EM_GETPASSWORDCHAR, 0, 0)))
                std::fill(text.begin(), text.end(), mask);
        return text;
    }
    void setFieldText(LoginField field, const std::u16string& text) override
    {
        SetWindowTextW(fieldWindow(field), win32::wide(text));
    }
    void type(LoginField field, const std::u16string& text) override
    {
        // Typed at the end, one character at a time, so the edit's own limit applies.
        HWND edit = fieldWindow(field);
        const int end = GetWindowTextLengthW(edit);
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
        for (char16_t c : text)
            SendMessageW(edit, WM_CHAR, c, 1);
    }
    LoginField focusedField() const override
    {
        HWND focus = GetFocus();
        if (focus && focus == fieldWindow(LoginField::userName))
            return LoginField::userName;
        if (focus && focus == fieldWindow(LoginField::password))
            return LoginField::password;
        return LoginField::databaseName;
    }
    void clickOk() override { clickButton(GetDlgItem(m_window, IDOK)); }
    void clickCancel() override { clickButton(GetDlgItem(m_window, IDCANCEL)); }
    void pressEnter() override { postKey(keyTarget(), VK_RETURN); }
    void pressEscape() override { postKey(keyTarget(), VK_ESCAPE); }

private:
    HWND fieldWindow(LoginField field) const
    {
        switch (field) {
        case LoginField::userName:
            return GetDlgItem(m_window, win32::login::kUserName);
        case LoginField::password:
            return GetDlgItem(m_window, win32::login::kPassword);
        case LoginField::databaseName:
            break;
        }
        return GetDlgItem(m_window, win32::login::kDatabaseName);
    }
    HWND keyTarget() const
    {
        HWND focus = GetFocus();
        return focus && IsChild(m_window, focus) ? focus : m_window;
    }

    HWND m_window;
};

// A window a modal loop of the program has opened and no answer has taken yet.
HWND unansweredModal()
{
    for (HWND window : win32::threadWindows()) {
        if (!IsWindowVisible(window) || !IsWindowEnabled(window) || GetPropW(window, kAnsweredProperty))
            continue;
        const bool captioned = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
        if (isClass(window, L"#32770")
            || (captioned && !win32::isFormWindow(window) && window != win32::applicationWindow()))
            return window;
    }
    return nullptr;
}

std::vector<ModalAnswerer::State*>& answerers()
{
    static std::vector<ModalAnswerer::State*> all;
    return all;
}

} // namespace

HWND win32Handle(const TControl& control)
{
    // Made with its form's window: a test that asks before the form is shown makes it, hidden.
    if (!control.native() && control.Parent())
        control.Parent()->createHandle();
    return win32::controlWindow(*control.native()).handle();
}

HWND win32Window(const TForm& form)
{
    return win32::formOf(*form.native()).handle();
}

HWND win32ApplicationWindow()
{
    return win32::applicationWindow();
}

HWND win32Modal(const Modal& modal)
{
    return static_cast<const Win32Modal&>(modal).window();
}

std::u16string shownText(const TControl& control)
{
    return windowText(win32Handle(control));
}

TColor shownTextColor(const TControl& control)
{
    HWND window = win32Handle(control);
    if (!isClass(window, WC_STATICW))
        // A push button draws its text in the system's colour: what it was given is all there is.
        return win32::toColorRef(win32::controlWindow(*control.native()).textColor());
    // The colours a static control paints with are the ones its parent sets in WM_CTLCOLORSTATIC.
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(GetParent(window), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window));
    const COLORREF color = GetTextColor(dc);
    DeleteDC(dc);
    return color;
}

Bounds shownBounds(const TControl& control)
{
    HWND window = win32Handle(control);
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return unscaled(rect, win32::windowDpi(window));
}

bool shownEnabled(const TControl& control)
{
    return IsWindowEnabled(win32Handle(control)) != 0;
}

bool shownVisible(const TControl& control)
{
    return IsWindowVisible(win32Handle(control)) != 0;
}

void click(TButton& button)
{
    clickButton(win32Handle(button));
}

const TControl* focusedControl(const TForm& form)
{
    HWND focus = GetFocus();
    if (!focus)
        return nullptr;
    for (const TControl* control : form.controls())
        if (control->native() && win32::controlWindow(*control->native()).existingHandle() == focus)
            return control;
    return nullptr;
}

void pressKey(const TForm& form, Key key)
{
    HWND window = win32Window(form);
    HWND focus = GetFocus();
    HWND target = focus && (focus == window || IsChild(window, focus)) ? focus : window;
    postKey(target, virtualKey(key));
}

bool nativeWindowExists(const TForm& form)
{
    return win32::formOf(*form.native()).existingHandle() != nullptr;
}

std::u16string shownTitle(const TForm& form)
{
    return windowText(win32Window(form));
}

bool shownOnTop(const TForm& form)
{
    return (GetWindowLongPtrW(win32Window(form), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool shownOnScreen(const TForm& form)
{
    HWND window = win32Window(form);
    return IsWindowVisible(window) && !IsIconic(window);
}

Bounds shownClientArea(const TForm& form)
{
    HWND window = win32Window(form);
    RECT client;
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return unscaled(client, win32::windowDpi(window));
}

bool waitUntilShown(const TForm& form)
{
    HWND window = win32Window(form);
    return waitFor([window] { return IsWindowVisible(window) && !paintPending(window); });
}

bool nativeTimerRunning(const TTimer& timer)
{
    return win32::timerOf(timer.native()).running();
}

unsigned nativeTimerInterval(const TTimer& timer)
{
    return win32::timerOf(timer.native()).interval();
}

void fireTimer(TTimer& timer)
{
    win32::timerOf(timer.native()).fire();
}

int shownRowCount(const TDBGrid& grid)
{
    return static_cast<int>(SendMessageW(win32Handle(grid), LVM_GETITEMCOUNT, 0, 0));
}

std::u16string shownColumnTitle(const TDBGrid& grid, int column)
{
    wchar_t title[256] = {};
    LVCOLUMNW wanted {};
    wanted.mask = LVCF_TEXT;
    wanted.pszText = title;
    wanted.cchTextMax = 256;
    if (!ListView_GetColumn(win32Handle(grid), column, &wanted))
        return {};
    return fromWide(title);
}

int shownColumnWidth(const TDBGrid& grid, int column)
{
    HWND list = win32Handle(grid);
    return win32::unscaled(ListView_GetColumnWidth(list, column), win32::windowDpi(list));
}

std::u16string shownCell(const TDBGrid& grid, int row, int column)
{
    HWND list = win32Handle(grid);
    std::wstring text(256, L'\0');
    for (;;) {
        LVITEMW item {};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        const auto length = static_cast<std::size_t>(
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        if (length + 1 < text.size())
            return fromWide(std::wstring_view(text.data(), length));
        text.resize(text.size() * 4);
    }
}

bool cellEditable(const TDBGrid& grid, int, int)
{
    return (GetWindowLongPtrW(win32Handle(grid), GWL_STYLE) & LVS_EDITLABELS) != 0;
}

void processEvents()
{
    // What is waiting now, not what keeps coming: a bound for windows that keep asking to be painted.
    MSG message;
    for (int i = 0; i < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_QUIT) {
            // For the loop it was meant for.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        win32::deliver(message);
    }
}

void wait(int milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
    for (;;) {
        processEvents();
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool waitFor(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMilliseconds, 0));
    for (;;) {
        if (condition())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        processEvents();
        if (condition())
            return true;
        MsgWaitForMultipleObjectsEx(
            0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

struct ModalAnswerer::State
{
    std::deque<Answer> answers;
    UINT_PTR timer = 0;

    // A thread timer: its WM_TIMER comes through every loop of the thread, modal loops included.
    static void CALLBACK poll(HWND, UINT, UINT_PTR id, DWORD)
    {
        win32::guarded([id]() -> LRESULT {
            for (State* state : answerers())
                if (state->timer == id) {
                    state->check();
                    break;
                }
            return 0;
        });
    }

    void start()
    {
        if (!timer)
            timer = SetTimer(nullptr, 0, 5, poll);
    }
    void stop()
    {
        if (timer)
            KillTimer(nullptr, timer);
        timer = 0;
    }

    void check()
    {
        if (answers.empty())
            return;
        HWND modal = unansweredModal();
        if (!modal)
            return;
        SetPropW(modal, kAnsweredProperty, reinterpret_cast<HANDLE>(1));
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (answers.empty())
            stop();
        Win32Modal seen(modal);
        answer(seen);
    }
};

ModalAnswerer::ModalAnswerer()
    : m_state(std::make_unique<State>())
{
    answerers().push_back(m_state.get());
}

ModalAnswerer::~ModalAnswerer()
{
    m_state->stop();
    auto& all = answerers();
    all.erase(std::remove(all.begin(), all.end(), m_state.get()), all.end());
}

void ModalAnswerer::then(Answer answer)
{
    m_state->answers.push_back(std::move(answer));
    m_state->start();
}

bool ModalAnswerer::done() const
{
    return m_state->answers.empty();
}

} // namespace toolkit::testing
