#include <doctest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "probe.h"
#include "support/doctest_text.h"
#include "toolkit/application.h"
#include "toolkit/button.h"
#include "toolkit/data.h"
#include "toolkit/dialogs.h"
#include "toolkit/testing.h"
#include "toolkit/timer.h"

using namespace toolkit::testing;

TEST_CASE("titleFromProgramPath")
{
    struct Case
    {
        std::string name;
        std::u16string path;
        std::u16string title;
    };
    const Case cases[] = {
        { "copied under a capital name", u"/opt/x/MYWATCH.bin", u"Mywatch" },
        { "Windows name", u"/opt/x/MYWATCH.EXE", u"Mywatch" },
        { "cut before the first dot", u"/opt/x/my.watch.app", u"my" },
        { "no extension", u"/usr/bin/stopwatch", u"stopwatch" },
        { "first character kept as it is", u"/x/sTOPWATCH", u"stopwatch" },
        { "non-ASCII first character kept", u"/x/ÉCOLE.bin", u"École" },
        { "non-ASCII lowered after the first", u"/x/AÉÇΣ.bin", u"Aéçσ" },
        { "name starting with a dot", u"/x/.hidden", u"" },
        { "dots in the folder do not count", u"/a.b/Watch", u"Watch" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // In this system's own form: "/" on Linux, "\" on Windows.
        std::u16string path = c.path;
        for (char16_t& ch : path)
            if (ch == u'/')
                ch = platform::folderSeparators().front();
        CHECK(titleFromProgramPath(path) == c.title);
    }
    // Where the folder ends is the system's: a drive's colon on Windows, nothing but "/" on Linux.
    if (platform::folderSeparators() == u"/") {
        CHECK(titleFromProgramPath(u"/opt/C:\\Games\\MYWATCH.EXE") == u"C:\\games\\mywatch");
    } else {
        CHECK(titleFromProgramPath(u"C:MYWATCH.EXE") == u"Mywatch");
        CHECK(titleFromProgramPath(u"C:\\a/b\\Watch") == u"Watch");
    }
}

TEST_CASE("messageWithPeriod")
{
    struct Case
    {
        std::string name;
        std::u16string message;
        std::u16string shown;
    };
    const Case cases[] = {
        { "letter", u"File access denied", u"File access denied." },
        { "digit", u"I/O error 112", u"I/O error 112." },
        { "already a period", u"Done.", u"Done." },
        { "empty stays empty", u"", u"" },
        { "'!' comes before '.'", u"Stop!", u"Stop!" },
        { "'-' comes before '.'", u"a-", u"a-" },
        { "'/' comes after '.'", u"a/", u"a/." },
        { "'?' comes after '.'", u"Why?", u"Why?." },
        { "CJK comes after '.'", u"记录", u"记录." },
        { "line break comes before '.'", u"two\nlines\n", u"two\nlines\n" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(messageWithPeriod(c.message) == c.shown);
    }
}

TEST_CASE("applicationErrorText")
{
    CHECK(applicationErrorText(u"EOutOfResources", u"stopwatch", 0x1a2b, u"Out of system resources")
        == u"Exception EOutOfResources in module stopwatch at 00001A2B.\r\nOut of system resources.\r\n");
    CHECK(applicationErrorText(u"Exception", u"m", 0, u"Ends here.")
        == u"Exception Exception in module m at 00000000.\r\nEnds here.\r\n");
    CHECK(applicationErrorText(u"Exception", u"m", 0, u"") == u"Exception Exception in module m at 00000000.\r\n\r\n");
}

TEST_CASE("the design is read in order and its handlers are bound by name")
{
    registerProbe();
    probeLog().clear();
    TProbeForm::designInUse() = probeDesign();
    TProbeForm* form = nullptr;
    Application->CreateForm(form);
    REQUIRE(form);
    const std::vector<std::string> expected = {
        "P1.Tag", "P2.Tag",               // settings in stored order, components in order
        "P1.Partner=P2", "P2.Partner=P1", // references once all are read
        "P1 loaded", "P2 loaded",         // finishing steps in design order
        "OnCreate",                       // then OnCreate, with everything resolved
    };
    CHECK(probeLog() == expected);
    CHECK(form->Caption() == u"Probe");
    CHECK(form->Btn->Caption() == u"运行");

    // A click on the native button reaches BtnClick of this very form.
    probeLog().clear();
    click(*form->Btn);
    CHECK(probeLog() == std::vector<std::string> { "click" });
    delete form;
}

TEST_CASE("a design that does not match the form class fails the start")
{
    registerProbe();
    FormDesign withoutButton = probeDesign();
    withoutButton.components.pop_back();
    struct Case
    {
        std::string name;
        FormDesign design;
        std::u16string message;
    };
    const Case cases[] = {
        { "unknown handler", probeDesign(u"NoSuchMethod"), u"Method NoSuchMethod not found" },
        { "component without a field", probeDesign(u"BtnClick", u"Btn2"), u"Field Btn2 not found" },
        // The button's click bound to FormCreate: BtnClick is published but wired to nothing.
        { "published handler bound to no event", probeDesign(u"FormCreate"), u"Method BtnClick is bound to no event" },
        { "field without a component", withoutButton, u"Field Btn has no component" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        probeLog().clear();
        TProbeForm::designInUse() = c.design;
        int placeholder = 0;
        auto* form = reinterpret_cast<TProbeForm*>(&placeholder); // CreateForm must empty it again
        std::u16string message = u"no failure";
        try {
            Application->CreateForm(form);
        } catch (const Exception& e) {
            message = e.message();
        }
        CHECK(message == c.message);
        CHECK(form == nullptr);
        // Before any finishing step: nothing connects on a design that is wired wrong.
        CHECK(std::find(probeLog().begin(), probeLog().end(), "P1 loaded") == probeLog().end());
    }
    TProbeForm::designInUse() = probeDesign();
}

TEST_CASE("a timer ticks only with Enabled, Interval and OnTimer all set")
{
    TTimer timer(nullptr);
    CHECK_FALSE(nativeTimerRunning(timer)); // enabled and with an interval, but nothing to call
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    CHECK(nativeTimerRunning(timer));
    CHECK(nativeTimerInterval(timer) == 1000u);
    timer.setEnabled(false);
    CHECK_FALSE(nativeTimerRunning(timer));
    timer.setInterval(20);
    CHECK_FALSE(nativeTimerRunning(timer));
    timer.setInterval(0);
    timer.setEnabled(true);
    CHECK_FALSE(nativeTimerRunning(timer)); // no interval
    timer.setInterval(20);
    CHECK(nativeTimerRunning(timer));
    CHECK(waitFor([&ticks] { return ticks >= 3; }));
    timer.setEnabled(false);
    const int stopped = ticks;
    wait(60);
    CHECK(ticks == stopped);

    // A tick the system delivers reaches OnTimer at once.
    timer.setEnabled(true);
    const int before = ticks;
    fireTimer(timer);
    CHECK(ticks == before + 1);
}

// As the system's timers (USER_TIMER_MINIMUM): an interval below 10 ms runs at 10 ms, and the
// Interval the program set reads as it was set.
TEST_CASE("a timer never ticks faster than every 10 ms")
{
    TTimer timer(nullptr);
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    struct Case
    {
        unsigned interval;
        unsigned runsAt;
    };
    const Case cases[] = { { 1, 10 }, { 9, 10 }, { 10, 10 }, { 11, 11 }, { 400, 400 } };
    for (const Case& c : cases) {
        CAPTURE(c.interval);
        timer.setInterval(c.interval);
        CHECK(timer.Interval() == c.interval);
        CHECK(nativeTimerInterval(timer) == c.runsAt);
    }
    // The floor holds for the ticks themselves: a 1 ms timer brings about 30 in 300 ms, not 300.
    timer.setInterval(1);
    ticks = 0;
    wait(300);
    CHECK(ticks >= 5);
    CHECK(ticks <= 45);
}

TEST_CASE("timers tick inside modal loops")
{
    TTimer timer(nullptr);
    timer.setInterval(10);
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    ModalAnswerer answerer;
    int ticksInBox = -1;
    answerer.then([&](Modal& box) {
        const int start = ticks;
        wait(200);
        ticksInBox = ticks - start;
        box.accept();
    });
    ShowMessage(u"path");
    CHECK(answerer.done());
    CHECK(ticksInBox >= 5);
}

// A box beneath a stay-on-top window is hidden while it blocks that window: the program looks hung.
TEST_CASE("boxes come above a stay-on-top window")
{
    for (const bool stayOnTop : { true, false }) {
        CAPTURE(stayOnTop);
        TForm form(nullptr);
        form.setFormStyle(stayOnTop ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal);
        form.Show();
        REQUIRE(waitUntilShown(form));
        std::vector<ModalAnswerer::Box> boxes;
        ModalAnswerer answerer;
        answerer.thenAcceptBox(&boxes);
        ShowMessage(u"path");
        REQUIRE(boxes.size() == 1);
        CHECK(boxes[0].onTop == stayOnTop);
        CHECK(boxes[0].text == u"path");
        CHECK(boxes[0].caption == Application->Title());
        CHECK(boxes[0].icon == BoxIcon::none);
    }
}

TEST_CASE("a handler's failure is reported and the loop goes on")
{
    struct Case
    {
        std::string name;
        int kind;
        std::u16string shown; // empty: no box at all
    };
    const Case cases[] = {
        { "I/O error", 0, u"File access denied." },
        { "database error, its own period", 1, u"[SQLite]no such table: ranklist (1)" },
        { "standard exception", 2, u"bad thing." },
        { "wrapped: the innermost message", 3, u"inner failure." },
        { "silent abort", 4, u"" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TForm form(nullptr);
        auto* button = new TButton(&form);
        button->setParent(&form);
        form.Show();
        REQUIRE(waitUntilShown(form));
        int calls = 0;
        button->setOnClick([&](TObject*) {
            ++calls;
            switch (c.kind) {
            case 0:
                throw EInOutError(u"File access denied", 5);
            case 1:
                throw EDatabaseError(u"[SQLite]no such table: ranklist (1)");
            case 2:
                throw std::runtime_error("bad thing");
            case 3:
                try {
                    throw EDatabaseError(u"inner failure");
                } catch (...) {
                    std::throw_with_nested(Exception(u"outer"));
                }
            default:
                throw EAbort(u"");
            }
        });
        std::vector<ModalAnswerer::Box> boxes;
        for (int round = 1; round <= 2; ++round) {
            ModalAnswerer answerer;
            answerer.thenAcceptBox(&boxes);
            click(*button);
            CHECK(calls == round); // the dispatch caught it: the next click still arrives
        }
        if (c.shown.empty()) {
            CHECK(boxes.empty());
            continue;
        }
        REQUIRE(boxes.size() == 2);
        for (const auto& box : boxes) {
            CHECK(box.caption == Application->Title());
            CHECK(box.text == c.shown);
            CHECK(box.icon == BoxIcon::error);
        }
    }
}

TEST_CASE("the keyboard clicks the focused button and Tab follows the tab order")
{
    TForm form(nullptr);
    std::vector<std::string> clicks;
    TButton* buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new TButton(&form);
        buttons[i]->setName(u"B" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
        buttons[i]->setParent(&form);
        buttons[i]->setBounds(8 + 80 * i, 8, 75, 25);
        buttons[i]->setOnClick([&clicks, i](TObject*) { clicks.push_back("B" + std::to_string(i + 1)); });
    }
    // The cycle goes by TabOrder, not by creation: B1, B3, B2.
    buttons[0]->setTabOrder(0);
    buttons[2]->setTabOrder(1);
    buttons[1]->setTabOrder(2);
    form.loaded();
    form.Show();
    REQUIRE(waitUntilShown(form));
    CHECK(waitFor([&] { return focusedControl(form) == buttons[0]; }));

    pressKey(form, Key::enter);
    pressKey(form, Key::space);
    CHECK(clicks == std::vector<std::string> { "B1", "B1" });
    pressKey(form, Key::tab);
    CHECK(focusedControl(form) == buttons[2]);
    pressKey(form, Key::enter);
    CHECK(clicks.back() == "B3");
    // A disabled button is left out of the cycle.
    buttons[1]->setEnabled(false);
    pressKey(form, Key::tab);
    CHECK(focusedControl(form) == buttons[0]);
}

TEST_CASE("a control takes its parent's font until it is given its own")
{
    TForm form(nullptr);
    auto* inherits = new TButton(&form);
    inherits->setParent(&form);
    auto* own = new TButton(&form);
    own->setParent(&form);
    own->Font().setHeight(-20);
    CHECK_FALSE(own->ParentFont());
    form.Font().setName(u"Tahoma");
    form.Font().setColor(clRed);
    CHECK(inherits->ParentFont());
    CHECK(inherits->Font().Name() == u"Tahoma");
    CHECK(shownTextColor(*inherits) == clRed);
    CHECK(own->Font().Name() == u"MS Sans Serif");
    CHECK(own->Font().Height() == -20);
    CHECK(shownTextColor(*own) != clRed);
}

TEST_CASE("a connection's statements wait 30 s by default, as ADO's do")
{
    TADOConnection connection(nullptr);
    CHECK(connection.CommandTimeout() == 30);
    connection.setCommandTimeout(0); // no limit
    CHECK(connection.CommandTimeout() == 0);
    CHECK_THROWS_AS(connection.setCommandTimeout(-1), Exception);
    CHECK(connection.CommandTimeout() == 0);
}

// The program hands its setting to the one connection it is meant for: another connection keeps its
// designed string.
TEST_CASE("a connection reads the setting it was handed, and only that one")
{
    TADOConnection withSetting(nullptr);
    withSetting.setConnectionString(u"Provider=MSDASQL.1;User ID=root;Data Source=zuror8");
    int reads = 0;
    withSetting.setDeployedSettingReader([&reads] {
        ++reads;
        return DeployedSetting { {}, {}, u"The setting file cannot be read" };
    });
    TADOConnection designed(nullptr);
    designed.setConnectionString(u"Provider=MSDASQL.1;User ID=root;Data Source=no_such_source");

    const auto attempt = [](TADOConnection& connection) {
        ModalAnswerer answerer;
        answerer.then([](Modal& login) { login.clickOk(); });
        std::u16string message = u"connected";
        try {
            connection.setConnected(true);
        } catch (const EDatabaseError& e) {
            message = e.message();
        }
        CHECK(answerer.done());
        return message;
    };
    CHECK(attempt(withSetting) == u"The setting file cannot be read");
    CHECK(reads == 1);
    const std::u16string own = attempt(designed);
    CHECK(own != u"The setting file cannot be read");
    CHECK(own != u"connected");
    CHECK(reads == 1);
    CHECK(attempt(withSetting) == u"The setting file cannot be read"); // read anew at every attempt
    CHECK(reads == 2);
}
