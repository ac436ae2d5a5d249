#pragma once

// The native side of the toolkit. The components keep every state the program sets and never read it
// back from the window system; a backend (qt/ or win32/, chosen when building) only creates, shows
// and updates the native things declared here, and passes the user's doings on to the components
// (TButton::Click, TTimer::tick, TForm::nativeClosed). Included by toolkit sources only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/geometry.h"

class TButton;
class TDBGrid;
class TFont;
class TForm;
class TLabel;
class TTimer;

namespace toolkit::backend {

using toolkit::Rect;
using toolkit::Size;

// A control's native window, a child of its form's.
class Control
{
public:
    virtual ~Control() = default;
    virtual void setBounds(const Rect& bounds) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
    // Face, height, style and colour.
    virtual void setFont(const TFont& font) = 0;
    virtual void setText(std::u16string_view text) = 0;
    // Whether Tab can bring the focus to it.
    virtual void setTabStop(bool tabStop) = 0;
    virtual void setFocus() = 0;
    // The size text takes in the control's font, for a label that sizes itself to its text.
    virtual Size textExtent(std::u16string_view text) const = 0;
};

// Shows the rows and columns its TDBGrid gives (rowCount, cellText...) in a control's window.
class Grid
{
public:
    virtual ~Grid() = default;
    // Its window, placed and styled as every control's.
    virtual Control& control() = 0;
    // The columns or the rows changed: everything is read anew.
    virtual void reset() = 0;
};

// A top-level window; it has no menu, so the window is its own client area. createHandle() makes it
// hidden (its controls' natives are made on it by then or after); show() puts it on the screen.
class Form
{
public:
    virtual ~Form() = default;
    virtual void setCaption(std::u16string_view caption) = 0;
    virtual void setClientSize(const Size& size) = 0;
    virtual void setFont(const TFont& font) = 0;
    virtual void setStayOnTop(bool stayOnTop) = 0;
    // The controls Tab visits, in order; the others keep out of the cycle (setTabStop false).
    virtual void setTabOrder(const std::vector<Control*>& cycle) = 0;
    virtual void createHandle() = 0;
    virtual void show() = 0;
    virtual void close() = 0;
};

class Timer
{
public:
    virtual ~Timer() = default;
    // Ticks every interval ms from now on, the first one interval from now.
    virtual void start(unsigned interval) = 0;
    virtual void stop() = 0;
};

// The application's native side and its message loop.
class Application
{
public:
    virtual ~Application() = default;
    // The start-up hooks of TApplication::Initialize that the window system needs; none by default.
    virtual void initialize() { }
    // Delivers messages until quit().
    virtual void run() = 0;
    virtual void quit() = 0;
};

std::unique_ptr<Application> createApplication(const std::u16string& title);
std::unique_ptr<Form> createForm(TForm& form);
std::unique_ptr<Control> createButton(TButton& button, Form& parent);
std::unique_ptr<Control> createLabel(TLabel& label, Form& parent);
std::unique_ptr<Grid> createGrid(TDBGrid& grid, Form& parent);
std::unique_ptr<Timer> createTimer(TTimer& timer);

enum class BoxIcon { none, error };
// A modal box with one OK button, owned by the application: it blocks every window of the program
// while its own loop keeps the timers ticking, and it comes above a stay-on-top window it blocks.
void showMessageBox(const std::u16string& caption, const std::u16string& text, BoxIcon icon);
// The box of a failure that ends the program; written to standard error where no box can be shown.
void showFatalBox(const std::u16string& caption, const std::u16string& text);

// The database login dialog's texts and limits, the same on every system.
struct LoginDialogTexts
{
    static constexpr char16_t caption[] = u"Database Login";
    static constexpr char16_t database[] = u"Database:";
    static constexpr char16_t userName[] = u"&User Name:";
    static constexpr char16_t password[] = u"&Password:";
    static constexpr char16_t ok[] = u"&OK";
    static constexpr char16_t cancel[] = u"Cancel";
    static constexpr int fieldLimit = 31;
};

struct LoginRequest
{
    std::u16string databaseName;
    std::u16string userName;
    // The focus starts in the password box when the user name is filled in.
    bool focusPassword = false;
    // Work done while the user reads and types: called once, inside the dialog's loop, after the
    // dialog has been drawn; never after the dialog closed.
    std::function<void()> whileWaiting;
};

// Runs the modal login dialog: owned by the application (it can come before any window), centred on
// the screen, the password masked with "*". OK (the default button, also Enter) gives true and the
// typed texts; Cancel (also Esc) gives false.
bool runLoginDialog(const LoginRequest& request, std::u16string& userName, std::u16string& password);

} // namespace toolkit::backend
