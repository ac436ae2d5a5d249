#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "platform/exceptions.h"
#include "toolkit/button.h"
#include "toolkit/font.h"
#include "toolkit/label.h"
#include "toolkit/win32/native.h"

namespace toolkit::win32 {

ControlWindow::ControlWindow(Form& form, const wchar_t* windowClass, DWORD style, DWORD exStyle)
    : m_form(form)
    , m_class(windowClass)
    , m_style(style)
    , m_exStyle(exStyle)
    , m_id(form.add(*this))
{
}

ControlWindow::~ControlWindow()
{
    m_form.remove(*this);
    if (m_window)
        DestroyWindow(m_window);
    if (m_hfont)
        DeleteObject(m_hfont);
}

HWND ControlWindow::handle()
{
    if (!m_window) {
        if (m_form.existingHandle())
            attach();
        else
            m_form.createHandle();
    }
    return m_window;
}

void ControlWindow::attach()
{
    if (HWND parent = m_form.existingHandle())
        create(parent, m_form.dpi());
}

void ControlWindow::create(HWND parent, UINT dpi)
{
    if (m_window)
        return;
    m_dpi = dpi;
    const DWORD style = WS_CHILD | m_style | (m_visible ? WS_VISIBLE : 0) | (m_enabled ? 0 : WS_DISABLED)
        | (m_tabStop ? WS_TABSTOP : 0);
    m_window = CreateWindowExW(m_exStyle, m_class, wide(m_text), style, scaled(m_bounds.left, dpi),
        scaled(m_bounds.top, dpi), scaled(m_bounds.width, dpi), scaled(m_bounds.height, dpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_id)), instance(), nullptr);
    if (!m_window)
        throw Exception(u"Error creating window");
    applyFont();
    created();
    laidOut();
}

void ControlWindow::applyDpi(UINT dpi)
{
    m_dpi = dpi;
    if (!m_window)
        return;
    setBounds(m_bounds);
    applyFont();
    laidOut();
}

void ControlWindow::windowDestroyed()
{
    m_window = nullptr;
    if (m_hfont)
        DeleteObject(m_hfont);
    m_hfont = nullptr;
}

void ControlWindow::applyFont()
{
    // Every control gets the design's font: a button left with the system font shows CJK as boxes.
    HFONT font = createFont(m_font, m_dpi);
    SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (m_hfont)
        DeleteObject(m_hfont);
    m_hfont = font;
}

void ControlWindow::setBounds(const backend::Rect& bounds)
{
    m_bounds = bounds;
    if (m_window)
        SetWindowPos(m_window, nullptr, scaled(bounds.left, m_dpi), scaled(bounds.top, m_dpi),
            scaled(bounds.width, m_dpi), scaled(bounds.height, m_dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

void ControlWindow::passFocusOn()
{
    if (!m_window || GetFocus() != m_window)
        return;
    HWND parent = GetParent(m_window);
    HWND next = GetNextDlgTabItem(parent, m_window, FALSE);
    SetFocus(next && next != m_window ? next : parent);
}

void ControlWindow::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!m_window)
        return;
    // The system would leave the focus nowhere, where no key reaches a control.
    if (!enabled)
        passFocusOn();
    EnableWindow(m_window, enabled);
}

void ControlWindow::setVisible(bool visible)
{
    m_visible = visible;
    if (!m_window)
        return;
    if (!visible)
        passFocusOn();
    ShowWindow(m_window, visible ? SW_SHOWNA : SW_HIDE);
}

void ControlWindow::setFont(const TFont& font)
{
    const FontSpec wanted = fontSpec(font);
    const bool faceChanged = !wanted.sameFace(m_font);
    const bool colorChanged = wanted.color != m_font.color;
    m_font = wanted;
    if (!m_window)
        return;
    if (faceChanged)
        applyFont();
    else if (colorChanged)
        this->colorChanged();
}

void ControlWindow::setText(std::u16string_view text)
{
    m_text = text;
    if (m_window)
        SetWindowTextW(m_window, wide(m_text));
}

void ControlWindow::setTabStop(bool tabStop)
{
    m_tabStop = tabStop;
    if (!m_window)
        return;
    const LONG_PTR style = GetWindowLongPtrW(m_window, GWL_STYLE);
    SetWindowLongPtrW(m_window, GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
}

void ControlWindow::setFocus()
{
    m_form.focus(*this);
}

backend::Size ControlWindow::textExtent(std::u16string_view text) const
{
    // Measured in the font as it is shown, then in design pixels rounded up, so the text fits.
    const UINT dpi = m_window ? m_dpi : (m_form.existingHandle() ? m_form.dpi() : systemDpi());
    HFONT own = m_window && m_hfont ? nullptr : createFont(m_font, dpi);
    HDC dc = GetDC(m_window);
    HGDIOBJ previous = SelectObject(dc, own ? own : m_hfont);
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    LONG width = 0;
    LONG height = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find(u'\n', start), text.size());
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        SIZE size {};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(line.data()), static_cast<int>(line.size()), &size);
        width = std::max(width, size.cx);
        height += metrics.tmHeight;
        start = end + 1;
    }
    SelectObject(dc, previous);
    ReleaseDC(m_window, dc);
    if (own)
        DeleteObject(own);
    const auto up = [dpi](LONG device) { return static_cast<int>((device * 96 + static_cast<LONG>(dpi) - 1) / dpi); };
    return { up(width), up(height) };
}

ControlWindow& controlWindow(const backend::Control& control)
{
    return const_cast<ControlWindow&>(dynamic_cast<const ControlWindow&>(control));
}

namespace {

class Button final : public ControlWindow
{
public:
    Button(TButton& button, Form& form)
        : ControlWindow(form, WC_BUTTONW, BS_PUSHBUTTON)
        , m_button(button)
    {
    }

    bool pushButton() const override { return true; }
    void command(WORD code) override
    {
        if (code == BN_CLICKED)
            m_button.Click();
    }

protected:
    void created() override { SetWindowSubclass(existingHandle(), defaultFollowsFocus, 0, 0); }

private:
    // As in a dialog, the focused button is the default one: Enter clicks it, as Space does.
    static LRESULT CALLBACK defaultFollowsFocus(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
    {
        return guarded([&] {
            switch (message) {
            case WM_SETFOCUS:
                SendMessageW(window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
                break;
            case WM_KILLFOCUS:
                SendMessageW(window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
                break;
            case WM_NCDESTROY:
                RemoveWindowSubclass(window, defaultFollowsFocus, id);
                break;
            default:
                break;
            }
            return DefSubclassProc(window, message, wParam, lParam);
        });
    }

    TButton& m_button;
};

class Label final : public ControlWindow
{
public:
    explicit Label(Form& form)
        : ControlWindow(form, WC_STATICW, SS_LEFT | SS_NOPREFIX)
    {
    }

    HBRUSH colorStatic(HDC dc) override
    {
        SetTextColor(dc, toColorRef(textColor()));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return GetSysColorBrush(COLOR_BTNFACE);
    }

protected:
    void colorChanged() override { InvalidateRect(existingHandle(), nullptr, TRUE); }
};

} // namespace
} // namespace toolkit::win32

namespace toolkit::backend {

std::unique_ptr<Control> createButton(TButton& button, Form& parent)
{
    return win32::attached<win32::Button>(button, win32::formOf(parent));
}

std::unique_ptr<Control> createLabel(TLabel&, Form& parent)
{
    return win32::attached<win32::Label>(win32::formOf(parent));
}

} // namespace toolkit::backend
