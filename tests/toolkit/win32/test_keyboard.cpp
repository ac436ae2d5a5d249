#include <doctest.h>

#include <windows.h>

#include <vector>

#include "support/doctest_text.h"
#include "toolkit/dialogs.h"
#include "toolkit/win32/testing_win32.h"
#include "program_window.h"

using namespace toolkit::testing;

namespace {

// The program's window with each button's clicks written down; the focus on B1, as Show leaves it.
class ClickedWindow
{
public:
    ClickedWindow()
    {
        for (TButton* button : m_window.buttons())
            button->setOnClick([this, button](TObject*) { clicks.push_back(button); });
        m_window.form().Show();
        REQUIRE(waitUntilShown(m_window.form()));
        REQUIRE(waitFor([this] { return focusedControl(form()) == &m_window.button(u"B1"); }));
    }

    TForm& form() { return m_window.form(); }
    HWND window() { return win32Window(m_window.form()); }
    TButton& button(const std::u16string& name) const { return m_window.button(name); }
    std::vector<TButton*> buttons() const { return m_window.buttons(); }

    std::vector<const TButton*> clicks;

private:
    ProgramWindow m_window;
};

bool isDefault(const TButton& button)
{
    HWND window = win32Handle(button);
    const bool style = (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    const bool code = (SendMessageW(window, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
    CHECK(style == code);
    return style;
}

} // namespace

// The keyboard interface sends Esc as WM_COMMAND(IDCANCEL) and, where no button is the default one,
// Enter as WM_COMMAND(IDOK), both with the code of a click (0, BN_CLICKED).
TEST_CASE("Esc and the dialog commands are no click of a button")
{
    ClickedWindow window; // seven buttons: ids counted from 1 would give two of them IDOK and IDCANCEL
    for (int i = 0; i < 3; ++i) {
        CAPTURE(i);
        pressKey(window.form(), Key::escape);
        CHECK(window.clicks.empty());
        pressKey(window.form(), Key::tab);
    }
    for (WPARAM command : { IDOK, IDCANCEL }) {
        SendMessageW(window.window(), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
        CHECK(window.clicks.empty());
    }
    const auto* focused = dynamic_cast<const TButton*>(focusedControl(window.form()));
    REQUIRE(focused);
    pressKey(window.form(), Key::enter);
    CHECK(window.clicks == std::vector<const TButton*> { focused });
}

TEST_CASE("the focused button is the default one")
{
    ClickedWindow window;
    // Round the whole cycle (seven buttons and the grid) and on to the first button again.
    for (int step = 0; step < 10; ++step) {
        CAPTURE(step);
        const TControl* focused = focusedControl(window.form());
        REQUIRE(focused);
        for (const TButton* button : window.buttons()) {
            CAPTURE(button->Name());
            CHECK(isDefault(*button) == (button == focused));
        }
        pressKey(window.form(), Key::tab);
    }

    // A click takes the focus and the default with it; after the box it opens both come back to it,
    // so Enter clicks it again.
    TButton& save = window.button(u"B4");
    save.setOnClick([&window, &save](TObject*) {
        window.clicks.push_back(&save);
        ShowMessage(u"path");
    });
    std::vector<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer;
    answerer.thenAcceptBox(&boxes);
    answerer.thenAcceptBox(&boxes);
    click(save);
    REQUIRE(boxes.size() == 1);
    CHECK(waitFor([&] { return focusedControl(window.form()) == &save; }));
    CHECK(isDefault(save));
    CHECK_FALSE(isDefault(window.button(u"B1")));
    pressKey(window.form(), Key::enter);
    CHECK(boxes.size() == 2);
    CHECK(window.clicks == std::vector<const TButton*> { &save, &save });
}
