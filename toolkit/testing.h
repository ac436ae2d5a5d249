#pragma once

// For tests only (library toolkit_testing): the window as the window system shows it, and real
// input, through whichever backend the toolkit was built with. Nothing here reads a component's own
// state: each call asks the native side, so a test sees what a user would.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "toolkit/geometry.h"

class TButton;
class TControl;
class TDBGrid;
class TForm;
class TTimer;

namespace toolkit::testing {

// In design pixels, at 96 pixels per inch.
using Bounds = toolkit::Rect;

// Controls.
std::u16string shownText(const TControl& control);
TColor shownTextColor(const TControl& control);
Bounds shownBounds(const TControl& control);
bool shownEnabled(const TControl& control);
bool shownVisible(const TControl& control);
// A click as the mouse gives it: a disabled button takes none.
void click(TButton& button);
// The control that has the keyboard focus in the form, or null.
const TControl* focusedControl(const TForm& form);
// A key pressed where the form's keyboard focus is, as the keyboard gives it.
enum class Key { enter, space, tab, escape };
void pressKey(const TForm& form, Key key);

// Windows.
// Whether the window system has the form's window (shown or not).
bool nativeWindowExists(const TForm& form);
std::u16string shownTitle(const TForm& form);
bool shownOnTop(const TForm& form);
bool shownOnScreen(const TForm& form);
Bounds shownClientArea(const TForm& form);
// Waits until the window is on the screen and painted; false after the time-out.
bool waitUntilShown(const TForm& form);

// Timers.
bool nativeTimerRunning(const TTimer& timer);
// The interval the native timer runs at, in ms.
unsigned nativeTimerInterval(const TTimer& timer);
// One tick of the native timer, now, as the system delivers it.
void fireTimer(TTimer& timer);

// Grids: what the grid shows, row by row.
int shownRowCount(const TDBGrid& grid);
std::u16string shownColumnTitle(const TDBGrid& grid, int column);
int shownColumnWidth(const TDBGrid& grid, int column);
std::u16string shownCell(const TDBGrid& grid, int row, int column);
bool cellEditable(const TDBGrid& grid, int row, int column);

// The event loop: deliver what is waiting; deliver for a while; deliver until a condition holds.
void processEvents();
void wait(int milliseconds);
bool waitFor(const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

// Modal windows: a message box, the login dialog or something else.
enum class ModalKind { box, login, other };
enum class BoxIcon { none, error, other };
enum class LoginField { databaseName, userName, password };

// One modal window while it is open, as a user meets it.
class Modal
{
public:
    virtual ~Modal() = default;
    virtual ModalKind kind() const = 0;
    virtual std::u16string caption() const = 0;
    // A box's message.
    virtual std::u16string text() const = 0;
    virtual BoxIcon icon() const = 0;
    virtual int buttonCount() const = 0;
    virtual bool onTop() const = 0;
    virtual bool open() const = 0;
    // Closes a box with OK.
    virtual void accept() = 0;
    // Closes whatever it is as its close box does.
    virtual void close() = 0;

    // The login dialog's fields: what they hold, what they show (the password masked).
    virtual std::u16string fieldText(LoginField field) const = 0;
    virtual std::u16string shownFieldText(LoginField field) const = 0;
    virtual void setFieldText(LoginField field, const std::u16string& text) = 0;
    // Typed key by key, so the field's limit applies.
    virtual void type(LoginField field, const std::u16string& text) = 0;
    // The field that has the focus; databaseName when the focus is elsewhere.
    virtual LoginField focusedField() const = 0;
    virtual void clickOk() = 0;
    virtual void clickCancel() = 0;
    virtual void pressEnter() = 0;
    virtual void pressEscape() = 0;
};

// Answers the modal windows the program opens, in order, from inside their own loops, as a user
// would. Each answer takes the next modal window that comes.
class ModalAnswerer
{
public:
    using Answer = std::function<void(Modal& modal)>;

    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void then(Answer answer);
    bool done() const;

    // Closes a message box with OK after recording what it said.
    struct Box
    {
        std::u16string caption;
        std::u16string text;
        BoxIcon icon = BoxIcon::none;
        bool onTop = false;
    };
    void thenAcceptBox(std::vector<Box>* seen);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace toolkit::testing
