#pragma once

// The native windows of forms, controls and timers; for the backend's sources and its test API.

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/backend.h"
#include "toolkit/win32/support.h"

class TForm;
class TTimer;

namespace toolkit::win32 {

class Form;

// A control's window; a kind of control adds what its window shows. Its state is kept here as well:
// the window is made with its form's, and goes and comes again with it.
class ControlWindow : public backend::Control
{
public:
    ControlWindow(Form& form, const wchar_t* windowClass, DWORD style, DWORD exStyle = 0);
    ~ControlWindow() override;
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // The window, made (with the form's) when it does not exist yet.
    HWND handle();
    HWND existingHandle() const { return m_window; }
    int id() const { return m_id; }
    UINT dpi() const { return m_dpi; }
    TColor textColor() const { return m_font.color; }

    // Made at once when the form's window exists; called once the control is complete.
    void attach();
    // Driven by the form: its window was made, its dpi changed, its window is gone.
    void create(HWND parent, UINT dpi);
    void applyDpi(UINT dpi);
    void windowDestroyed();

    // A push button: while it has the focus it is the form's default button.
    virtual bool pushButton() const { return false; }
    // What the form passes on from the control's window.
    virtual void command(WORD) { }
    virtual LRESULT notify(const NMHDR&) { return 0; }
    // WM_CTLCOLORSTATIC: the brush, after setting the DC's colours; null for the default.
    virtual HBRUSH colorStatic(HDC) { return nullptr; }

    void setBounds(const backend::Rect& bounds) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setFont(const TFont& font) override;
    void setText(std::u16string_view text) override;
    void setTabStop(bool tabStop) override;
    void setFocus() override;
    backend::Size textExtent(std::u16string_view text) const override;

protected:
    // After the window is made: what a kind of control sets up on its own window.
    virtual void created() { }
    // After it is made and whenever its dpi changes: what is scaled besides its bounds and font.
    virtual void laidOut() { }
    // Only the colour changed: the font stays, the text is drawn anew.
    virtual void colorChanged() { }
    // The focus leaves a control that goes out of use, to the next one of the tab cycle.
    void passFocusOn();

private:
    void applyFont();

    Form& m_form;
    const wchar_t* m_class;
    DWORD m_style;
    DWORD m_exStyle;
    int m_id;
    HWND m_window = nullptr;
    HFONT m_hfont = nullptr;
    UINT m_dpi = 96;
    backend::Rect m_bounds;
    bool m_enabled = true;
    // Hidden until the component shows it, which it does last when it gets its parent.
    bool m_visible = false;
    bool m_tabStop = false;
    FontSpec m_font;
    std::u16string m_text;
};

// A control's native side, its window made at once where its form's exists.
template <class Native, class... Arguments> std::unique_ptr<Native> attached(Arguments&&... arguments)
{
    auto made = std::make_unique<Native>(std::forward<Arguments>(arguments)...);
    made->attach();
    return made;
}

ControlWindow& controlWindow(const backend::Control& control);

class Form final : public backend::Form
{
public:
    explicit Form(TForm& form);
    ~Form() override;

    void setCaption(std::u16string_view caption) override;
    void setClientSize(const backend::Size& size) override;
    void setFont(const TFont&) override { }
    void setStayOnTop(bool stayOnTop) override;
    void setTabOrder(const std::vector<backend::Control*>& cycle) override;
    void createHandle() override;
    void show() override;
    void close() override;

    HWND handle();
    HWND existingHandle() const { return m_window; }
    UINT dpi() const { return m_dpi; }

    // For its controls.
    int add(ControlWindow& control);
    void remove(ControlWindow& control);
    // The control to have the focus: at once while the window is active, else when it is next activated.
    void focus(ControlWindow& control);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    ControlWindow* controlWithId(int id) const;
    ControlWindow* controlOf(HWND window) const;
    bool isMainForm() const;
    void resizeClientArea();
    void applyTabOrder();
    void restoreFocus();
    void destroyed();

    TForm& m_component;
    HWND m_window = nullptr;
    UINT m_dpi = 96;
    std::u16string m_caption;
    backend::Size m_clientSize;
    bool m_stayOnTop = false;
    bool m_shown = false;
    std::vector<ControlWindow*> m_controls;
    std::vector<ControlWindow*> m_tabCycle;
    ControlWindow* m_focus = nullptr;
    int m_nextId = 100;
};

Form& formOf(const backend::Form& form);

class Timer final : public backend::Timer
{
public:
    explicit Timer(TTimer& timer);
    ~Timer() override;

    void start(unsigned interval) override;
    void stop() override;

    bool running() const { return m_running; }
    unsigned interval() const { return m_interval; }
    // One tick now, as the system's WM_TIMER brings it.
    void fire();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TTimer& m_timer;
    UINT_PTR m_id;
    bool m_running = false;
    unsigned m_interval = 0;
};

Timer& timerOf(const backend::Timer& timer);

} // namespace toolkit::win32
