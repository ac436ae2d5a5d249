#include <windows.h>

#include <algorithm>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/form.h"
#include "toolkit/win32/native.h"

namespace toolkit::win32 {
namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

} // namespace

Form::Form(TForm& form)
    : m_component(form)
{
    registerClass(kFormClass, windowProcedure, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
}

Form::~Form()
{
    if (m_window)
        DestroyWindow(m_window);
}

void Form::setCaption(std::u16string_view caption)
{
    m_caption = caption;
    if (m_window)
        SetWindowTextW(m_window, wide(m_caption));
}

void Form::setClientSize(const backend::Size& size)
{
    m_clientSize = size;
    if (m_window)
        resizeClientArea();
}

void Form::setStayOnTop(bool stayOnTop)
{
    m_stayOnTop = stayOnTop;
    if (m_window)
        SetWindowPos(
            m_window, stayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Form::setTabOrder(const std::vector<backend::Control*>& cycle)
{
    m_tabCycle.clear();
    for (backend::Control* control : cycle)
        m_tabCycle.push_back(&controlWindow(*control));
    if (m_window)
        applyTabOrder();
}

void Form::createHandle()
{
    if (m_window)
        return;
    const DWORD exStyle = m_stayOnTop ? WS_EX_TOPMOST : 0;
    // Sized for the system's dpi first; the monitor the window lands on may have another.
    const UINT guess = systemDpi();
    const SIZE outer = windowSizeFor(
        { scaled(m_clientSize.width, guess), scaled(m_clientSize.height, guess) }, kFormStyle, exStyle, guess);
    // The system places it; the design's Left and Top are not used.
    CreateWindowExW(exStyle, kFormClass, wide(m_caption), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy,
        applicationWindow(), nullptr, instance(), this);
    if (!m_window)
        throw Exception(u"Error creating window");
    try {
        m_dpi = windowDpi(m_window);
        if (m_dpi != guess)
            resizeClientArea();
        for (ControlWindow* control : m_controls)
            control->create(m_window, m_dpi);
        applyTabOrder();
    } catch (...) {
        DestroyWindow(m_window);
        throw;
    }
}

void Form::show()
{
    createHandle();
    if (isMainForm())
        showApplicationWindow();
    if (isMainForm() && !m_shown)
        showAtStart(m_window);
    else
        ShowWindow(m_window, SW_SHOW);
    m_shown = true;
}

void Form::close()
{
    if (m_window)
        SendMessageW(m_window, WM_CLOSE, 0, 0);
    else
        m_component.nativeClosed();
}

HWND Form::handle()
{
    createHandle();
    return m_window;
}

int Form::add(ControlWindow& control)
{
    m_controls.push_back(&control);
    return m_nextId++;
}

void Form::remove(ControlWindow& control)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), &control), m_controls.end());
    m_tabCycle.erase(std::remove(m_tabCycle.begin(), m_tabCycle.end(), &control), m_tabCycle.end());
    if (m_focus == &control)
        m_focus = nullptr;
}

void Form::focus(ControlWindow& control)
{
    m_focus = &control;
    if (m_window && GetActiveWindow() == m_window && control.existingHandle())
        SetFocus(control.existingHandle());
}

ControlWindow* Form::controlWithId(int id) const
{
    for (ControlWindow* control : m_controls)
        if (control->id() == id)
            return control;
    return nullptr;
}

ControlWindow* Form::controlOf(HWND window) const
{
    // A control's own child windows (a list view's header) count as the control.
    while (window && window != m_window) {
        for (ControlWindow* control : m_controls)
            if (control->existingHandle() == window)
                return control;
        window = GetParent(window);
    }
    return nullptr;
}

bool Form::isMainForm() const
{
    return ::Application && ::Application->MainForm() == &m_component;
}

void Form::resizeClientArea()
{
    const SIZE outer = windowSizeFor({ scaled(m_clientSize.width, m_dpi), scaled(m_clientSize.height, m_dpi) },
        static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE)),
        static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE)), m_dpi);
    SetWindowPos(m_window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::applyTabOrder()
{
    // Tab and Shift+Tab go by the windows' order among their siblings: the cycle first, in its order.
    HWND after = HWND_TOP;
    for (ControlWindow* control : m_tabCycle)
        if (HWND window = control->existingHandle()) {
            SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = window;
        }
}

void Form::restoreFocus()
{
    HWND target = nullptr;
    if (m_focus)
        if (HWND window = m_focus->existingHandle(); window && IsWindowEnabled(window) && IsWindowVisible(window))
            target = window;
    if (!target)
        target = GetNextDlgTabItem(m_window, nullptr, FALSE);
    SetFocus(target ? target : m_window);
}

void Form::destroyed()
{
    for (ControlWindow* control : m_controls)
        control->windowDestroyed();
}

LRESULT CALLBACK Form::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->m_window = window;
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    return guarded([&] { return form->handleMessage(message, wParam, lParam); });
}

LRESULT Form::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only what a control of ours sends. The keyboard interface sends IDCANCEL for Esc (and IDOK
        // for Enter where no button is the default one) with the code of a click; no control has
        // those ids, and the sender must be the control that has the id.
        if (lParam)
            if (ControlWindow* control = controlWithId(LOWORD(wParam));
                control && control->existingHandle() == reinterpret_cast<HWND>(lParam))
                control->command(HIWORD(wParam));
        return 0;
    case DM_GETDEFID:
        // Asked by the keyboard interface, as a dialog is: the focused button is the default one.
        if (ControlWindow* control = controlOf(GetFocus()); control && control->pushButton())
            return MAKELRESULT(control->id(), DC_HASDEFID);
        return 0;
    case WM_NOTIFY:
        if (ControlWindow* control = controlOf(reinterpret_cast<NMHDR*>(lParam)->hwndFrom))
            return control->notify(*reinterpret_cast<NMHDR*>(lParam));
        break;
    case WM_CTLCOLORSTATIC:
        if (ControlWindow* control = controlOf(reinterpret_cast<HWND>(lParam)))
            if (HBRUSH brush = control->colorStatic(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    case WM_ACTIVATE:
        // A plain window forgets its focus when it is left: the control that had it gets it back.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (ControlWindow* control = controlOf(GetFocus()))
                m_focus = control;
        } else if (!HIWORD(wParam)) {
            restoreFocus();
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
            suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        for (ControlWindow* control : m_controls)
            control->applyDpi(m_dpi);
        return 0;
    }
    case WM_SYSCOMMAND:
        // The main window minimizes with the application's window, which keeps the taskbar button.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && isMainForm() && applicationWindow()
            && IsWindowVisible(applicationWindow())) {
            minimizeApplication();
            return 0;
        }
        break;
    case WM_CLOSE: {
        const bool main = isMainForm();
        DestroyWindow(m_window);
        if (main && applicationWindow())
            ShowWindow(applicationWindow(), SW_HIDE);
        m_component.nativeClosed();
        return 0;
    }
    case WM_DESTROY:
        destroyed();
        break;
    case WM_NCDESTROY: {
        HWND window = m_window;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

Form& formOf(const backend::Form& form)
{
    return const_cast<Form&>(static_cast<const Form&>(form));
}

} // namespace toolkit::win32

namespace toolkit::backend {

std::unique_ptr<Form> createForm(TForm& form)
{
    return std::make_unique<win32::Form>(form);
}

} // namespace toolkit::backend
