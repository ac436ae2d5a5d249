#include <doctest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/doctest_text.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/login_dialog.h"
#include "toolkit/timer.h"
#include "toolkit/win32/login_dialog.h"
#include "toolkit/win32/testing_win32.h"
#include "program_window.h"

using namespace toolkit::testing;
namespace login = toolkit::win32::login;

namespace {

std::u16string itemText(HWND dialog, int id)
{
    wchar_t text[128] = {};
    GetDlgItemTextW(dialog, id, text, 128);
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

LOGFONTW fontOf(HWND window)
{
    LOGFONTW font {};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle)
        GetObjectW(handle, sizeof(font), &font);
    return font;
}

bool isDefaultButton(HWND button)
{
    return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

struct Login
{
    bool accepted = false;
    std::u16string userName;
    std::u16string password;
};

// Runs the login dialog for data source "zuror8" with `answer` as the user.
Login runLogin(const std::u16string& userName, ModalAnswerer::Answer answer)
{
    ModalAnswerer answerer;
    answerer.then(std::move(answer));
    Login result { false, userName, u"" };
    result.accepted = LoginDialog(u"zuror8", result.userName, result.password);
    CHECK(answerer.done());
    return result;
}

} // namespace

TEST_CASE("the login dialog shows its texts, limits its fields and masks the password")
{
    const Login typed = runLogin(u"root", [](Modal& dialog) {
        REQUIRE(dialog.kind() == ModalKind::login);
        HWND window = win32Modal(dialog);
        CHECK(dialog.caption() == u"Database Login");
        CHECK(itemText(window, login::kDatabaseLabel) == u"Database:");
        CHECK(itemText(window, login::kUserNameLabel) == u"&User Name:");
        CHECK(itemText(window, login::kPasswordLabel) == u"&Password:");
        CHECK(itemText(window, IDOK) == u"&OK");
        CHECK(itemText(window, IDCANCEL) == u"Cancel");
        CHECK(isDefaultButton(GetDlgItem(window, IDOK)));
        CHECK_FALSE(isDefaultButton(GetDlgItem(window, IDCANCEL)));
        CHECK(dialog.fieldText(LoginField::databaseName) == u"zuror8");
        CHECK(dialog.fieldText(LoginField::userName) == u"root");
        CHECK(dialog.focusedField() == LoginField::password); // the user name is filled in

        // The design's font in its TrueType face, at 11 pixels (8 points, which the dialog manager
        // scales to the monitor).
        const UINT dpi = GetDpiForWindow(window);
        for (int id : { login::kUserName, login::kPassword, IDOK }) {
            CAPTURE(id);
            const LOGFONTW font = fontOf(GetDlgItem(window, id));
            CHECK(std::wstring(font.lfFaceName) == L"Microsoft Sans Serif");
            CHECK(std::abs(font.lfHeight + MulDiv(11, static_cast<int>(dpi), 96)) <= 1);
        }

        // Centred on the screen's work area.
        RECT frame;
        GetWindowRect(window, &frame);
        RECT area;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        CHECK(std::abs((frame.left + frame.right) - (area.left + area.right)) <= 1);
        CHECK(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)) <= 1);

        dialog.setFieldText(LoginField::userName, u"");
        dialog.type(LoginField::userName, std::u16string(40, u'u'));
        dialog.type(LoginField::password, std::u16string(40, u'p'));
        CHECK(dialog.fieldText(LoginField::userName) == std::u16string(31, u'u'));
        CHECK(dialog.fieldText(LoginField::password) == std::u16string(31, u'p'));
        CHECK(dialog.shownFieldText(LoginField::password) == std::u16string(31, u'*'));
        dialog.clickOk();
    });
    CHECK(typed.accepted);
    CHECK(typed.userName == std::u16string(31, u'u'));
    CHECK(typed.password == std::u16string(31, u'p'));
}

TEST_CASE("the login dialog's focus starts in the user name box when that is empty")
{
    LoginField focused = LoginField::databaseName;
    runLogin(u"", [&focused](Modal& dialog) {
        focused = dialog.focusedField();
        dialog.clickCancel();
    });
    CHECK(focused == LoginField::userName);
}

TEST_CASE("the login dialog ends with OK, Enter, Cancel, Esc and its close box")
{
    struct Case
    {
        std::string_view name;
        void (*end)(Modal& dialog);
        bool accepted;
    };
    const Case cases[] = {
        { "OK", [](Modal& dialog) { dialog.clickOk(); }, true },
        { "Enter in the password box", [](Modal& dialog) { dialog.pressEnter(); }, true },
        { "Cancel", [](Modal& dialog) { dialog.clickCancel(); }, false },
        { "Esc", [](Modal& dialog) { dialog.pressEscape(); }, false },
        { "close box", [](Modal& dialog) { dialog.close(); }, false },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        bool stillOpen = true;
        const Login ended = runLogin(u"root", [&c, &stillOpen](Modal& dialog) {
            dialog.type(LoginField::password, u"pw");
            c.end(dialog);
            processEvents();
            stillOpen = dialog.open();
        });
        CHECK(ended.accepted == c.accepted);
        CHECK(ended.password == (c.accepted ? u"pw" : u""));
        CHECK(ended.userName == u"root");
        CHECK_FALSE(stillOpen);
    }
}

TEST_CASE("the login dialog is modal over the program's windows, and timers tick inside it")
{
    ProgramWindow window;
    window.form().setFormStyle(TFormStyle::fsStayOnTop);
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    TTimer timer(nullptr);
    timer.setInterval(10);
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    bool formEnabled = true;
    bool onTop = false;
    int ticksInside = 0;
    runLogin(u"root", [&](Modal& dialog) {
        formEnabled = IsWindowEnabled(win32Window(window.form())) != 0;
        onTop = dialog.onTop();
        const int before = ticks;
        wait(200);
        ticksInside = ticks - before;
        dialog.clickCancel();
    });
    CHECK_FALSE(formEnabled);
    CHECK(onTop); // above the stay-on-top window it blocks
    CHECK(ticksInside >= 5);
    CHECK(IsWindowEnabled(win32Window(window.form())));
}

TEST_CASE("a message box blocks every window of the program while it is open")
{
    ProgramWindow first;
    ProgramWindow second;
    first.form().Show();
    second.form().Show();
    REQUIRE(waitUntilShown(first.form()));
    REQUIRE(waitUntilShown(second.form()));
    std::vector<bool> enabled;
    ModalAnswerer answerer;
    answerer.then([&](Modal& box) {
        for (ProgramWindow* window : { &first, &second })
            enabled.push_back(IsWindowEnabled(win32Window(window->form())) != 0);
        CHECK(box.buttonCount() == 1);
        box.accept();
    });
    ShowMessage(u"path");
    CHECK(enabled == std::vector<bool> { false, false });
    CHECK(IsWindowEnabled(win32Window(first.form())));
    CHECK(IsWindowEnabled(win32Window(second.form())));
}

// As a failed login at start leaves it: no window of the program is on the screen yet.
TEST_CASE("an error box before any window is owned by the application's window")
{
    HWND owner = nullptr;
    bool ownTaskbarButton = true;
    bool applicationShown = false;
    ModalAnswerer answerer;
    answerer.then([&](Modal& box) {
        HWND window = win32Modal(box);
        owner = GetWindow(window, GW_OWNER);
        ownTaskbarButton = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0;
        applicationShown = IsWindowVisible(win32ApplicationWindow()) != 0;
        box.accept();
    });
    Application->ShowException(u"Login failed");
    CHECK(answerer.done());
    CHECK(owner == win32ApplicationWindow());
    CHECK_FALSE(ownTaskbarButton);
    CHECK(applicationShown); // its taskbar button, with the Title, stands for the box
}
