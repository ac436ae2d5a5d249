#include <doctest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/setting.h"
#include "app/time.h"
#include "platform/screen_saver.h"
#include "platform/tick_count.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "support/test_data_source.h"
#include "toolkit/application.h"
#include "toolkit/connection_string.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

namespace {

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 0;
    std::uint32_t tickCount() override { return now; }
};

// The window as the program starts it, once for all cases, with what could only be seen on the way.
struct Started
{
    TestDataSource source;
    std::u16string loginUser;
    LoginField loginFocus = LoginField::databaseName;
    // The window is made while the user is at the login dialog, and stays off the screen until Show.
    bool madeWhileLoginWaits = false;
    bool shownWhileLoginWaits = true;
    bool onTopWhileLoginWaits = true;
    bool timer2RanBeforeShow = false;
    bool shownBeforeShow = true;
    bool onTopBeforeShow = false;
};

Started& started()
{
    // Form1 belongs to the application object, which outlives the cases.
    static Started* const window = [] {
        auto* s = new Started;
        s->source.execute(u"insert into ranklist(real_time) values('00:00:07')");
        platform::clearScreenSaverCalls();
        ModalAnswerer answerer;
        answerer.then([s](Modal& dialog) {
            s->loginUser = dialog.fieldText(LoginField::userName);
            s->loginFocus = dialog.focusedField();
            s->madeWhileLoginWaits = waitFor([] { return nativeWindowExists(*Form1); }, 3000);
            s->shownWhileLoginWaits = shownOnScreen(*Form1);
            s->onTopWhileLoginWaits = shownOnTop(*Form1); // FormCreate has not run yet
            dialog.clickOk();
        });
        Application->CreateForm(Form1);
        REQUIRE(answerer.done());
        REQUIRE(Form1);
        s->timer2RanBeforeShow = nativeTimerRunning(*Form1->Timer2);
        s->shownBeforeShow = shownOnScreen(*Form1);
        s->onTopBeforeShow = shownOnTop(*Form1);
        Form1->Show();
        REQUIRE(waitUntilShown(*Form1));
        return s;
    }();
    return *window;
}

} // namespace

TEST_CASE("the window opens as designed")
{
    const Started& s = started();
    CHECK(shownTitle(*Form1) == u"Form1");
    CHECK(shownClientArea(*Form1).width == 343);
    CHECK(shownClientArea(*Form1).height == 188);
    CHECK(shownOnTop(*Form1));
    CHECK(s.madeWhileLoginWaits);
    CHECK_FALSE(s.shownWhileLoginWaits);
    CHECK_FALSE(s.onTopWhileLoginWaits);
    CHECK_FALSE(s.shownBeforeShow);
    CHECK(s.onTopBeforeShow); // FormCreate's stay-on-top reached the window made early
    CHECK(s.timer2RanBeforeShow);
    CHECK_FALSE(nativeTimerRunning(*Form1->Timer1));
    CHECK(s.loginUser == u"root");
    CHECK(s.loginFocus == LoginField::password);
    CHECK(waitFor([] { return focusedControl(*Form1) == Form1->B1; }));
    CHECK(shownText(*Form1->L1) == u"");

    // Timer2 blinks every 400 ms: in 2 s it ticks 5 times, 4 to 6 with the start's phase and some jitter.
    CHECK(nativeTimerInterval(*Form1->Timer2) == 400u);
    const int before = Watch.BlinkCount;
    wait(2000);
    const int blinks = (Watch.BlinkCount - before + 256) % 256;
    CHECK(blinks >= 4);
    CHECK(blinks <= 6);

    // The screen-saver call of FormCreate, made once with its four arguments.
    const auto& calls = platform::screenSaverCalls();
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].action == 97u);
    CHECK(calls[0].param == 1u);
    CHECK(calls[0].previousState != nullptr);
    CHECK(calls[0].winIni == 0u);

    // The grid shows the table's rows in the designed columns, none of which can be edited.
    const TDBGrid& grid = *Form1->DBGrid1;
    CHECK(shownRowCount(grid) == 1);
    CHECK(shownColumnTitle(grid, 0) == u"id");
    CHECK(shownColumnTitle(grid, 1) == u"time");
    CHECK(shownColumnWidth(grid, 0) == 127);
    CHECK(shownColumnWidth(grid, 1) == 176);
    CHECK(shownCell(grid, 0, 0) == u"1");
    CHECK_FALSE(cellEditable(grid, 0, 0));
    CHECK_FALSE(cellEditable(grid, 0, 1));
}

TEST_CASE("the controls are at their design places")
{
    started();
    struct Place
    {
        TControl* control;
        Bounds place;
        std::u16string caption;
    };
    const Place places[] = {
        { Form1->B1, { 8, 18, 75, 25 }, u"运行" },
        { Form1->B2, { 170, 18, 75, 25 }, u"暂停" },
        { Form1->B3, { 8, 49, 75, 25 }, u"结束" },
        { Form1->BtnRun, { 89, 18, 75, 25 }, u"开始" },
        { Form1->B4, { 89, 49, 75, 25 }, u"保存" },
        { Form1->B5, { 8, 80, 75, 25 }, u"查看" },
        { Form1->B6, { 89, 80, 75, 25 }, u"记录" },
        { Form1->DBGrid1, { 272, 18, 67, 41 }, u"" },
        { Form1->L1, { 16, 128, 9, 37 }, u"" },
    };
    for (const Place& p : places) {
        CAPTURE(p.control->Name());
        const Bounds shown = shownBounds(*p.control);
        CHECK(shown.left == p.place.left);
        CHECK(shown.top == p.place.top);
        if (p.control != Form1->L1) { // the label sizes itself to its font
            CHECK(shown.width == p.place.width);
            CHECK(shown.height == p.place.height);
        }
        CHECK(shownVisible(*p.control));
        CHECK(shownEnabled(*p.control));
        CHECK(shownText(*p.control) == p.caption);
    }
}

TEST_CASE("the clock follows the tick count")
{
    started();
    FakeTicks ticks;
    platform::setTickSource(&ticks);
    // Timer2's ticks write L1 too in this state (the blink): kept out, so only the clock writes.
    Form1->Timer2->setEnabled(false);
    struct Restore
    {
        ~Restore()
        {
            Form1->Timer1->setEnabled(false);
            platform::setTickSource(nullptr);
            Form1->Timer2->setEnabled(true);
        }
    } restore;

    Watch = {};
    Watch.StartTick = 0xFFFFFFFFu - 295; // the run spans the tick count's wrap
    ticks.now = 704;
    Form1->Timer1->setEnabled(true);
    CHECK(waitFor([] { return shownText(*Form1->L1) == u"00:00:01"; }));
    ticks.now += 3600000;
    CHECK(waitFor([] { return shownText(*Form1->L1) == u"01:00:01"; }));

    Form1->Timer1->setEnabled(false);
    ticks.now += 5000;
    wait(50);
    CHECK(shownText(*Form1->L1) == u"01:00:01"); // nothing writes L1 while Timer1 is off
}

TEST_CASE("run, pause, end and clear through the window")
{
    started();
    // Real timers and real clicks: the handlers are wired to the buttons and timers.
    Watch = {};
    click(*Form1->B1);
    CHECK_FALSE(shownEnabled(*Form1->B1));
    CHECK(shownTextColor(*Form1->L1) == clBlue);
    CHECK(shownTitle(*Form1) == u"Form1");
    CHECK(waitFor([] { return shownText(*Form1->L1) == u"00:00:01"; }, 3000));

    click(*Form1->B2);
    CHECK(shownTitle(*Form1) == u"高精度秒表 -- 暂停");
    CHECK(shownText(*Form1->B2) == u"继续");
    CHECK(Watch.SavedReading == u"00:00:01");
    CHECK(waitFor([] { return shownText(*Form1->L1).empty(); }, 1500));        // hidden
    CHECK(waitFor([] { return shownText(*Form1->L1) == u"00:00:01"; }, 1500)); // shown

    click(*Form1->B3);
    CHECK(shownText(*Form1->L1) == u"00:00:01");
    CHECK(shownTextColor(*Form1->L1) == clRed);
    CHECK(shownTitle(*Form1) == u"高精度秒表");
    CHECK(shownText(*Form1->B3) == u"清零");
    CHECK_FALSE(shownEnabled(*Form1->B2));
    CHECK(shownEnabled(*Form1->B1));

    click(*Form1->B3);
    CHECK(shownText(*Form1->L1) == u"00:00:00");
    CHECK(shownTextColor(*Form1->L1) == clBlue);
    CHECK_FALSE(shownEnabled(*Form1->B3));
    click(*Form1->B3); // disabled: no click reaches it
    CHECK(shownText(*Form1->L1) == u"00:00:00");
}

TEST_CASE("the designed connection string is the deployment's default")
{
    started();
    const std::u16string& designed = Form1->ADOConnection1->ConnectionString();
    CHECK(designed == u"Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=root;Data Source=zuror8");
    CHECK(UserIdFromConnectionString(designed) == u"root");
    const ConnectionSetting setting = parseConnectionString(designed);
    CHECK(setting.problem.empty());
    CHECK(setting.dataSource == u"zuror8");
    CHECK(setting.password.empty());
}

// The test's environment moves the user's config folder away from the default (a folder of the
// test's own on Linux, the run's own prefix under wine): the setting follows it.
TEST_CASE("the setting lives in the user's config folder")
{
    const std::u16string separator(platform::folderSeparators().substr(0, 1));
    const char* folder = std::getenv(separator == u"/" ? "XDG_CONFIG_HOME" : "APPDATA");
    REQUIRE(folder);
    CHECK(settingFilePath() == platform::toUtf16(folder) + separator + u"stopwatch" + separator + u"stopwatch.ini");
}

TEST_CASE("B1 stores the form's font with itself; the other buttons take the form's")
{
    started();
    CHECK_FALSE(Form1->B1->ParentFont());
    for (const TButton* b : { Form1->B2, Form1->B3, Form1->BtnRun, Form1->B4, Form1->B5, Form1->B6 }) {
        CAPTURE(b->Name());
        CHECK(b->ParentFont());
        CHECK(b->Font().Name() == Form1->Font().Name());
        CHECK(b->Font().Height() == Form1->Font().Height());
    }
    // Either way the same face and height as the form's: nothing visible differs.
    CHECK(Form1->B1->Font().Name() == u"MS Sans Serif");
    CHECK(Form1->B1->Font().Height() == -11);
    CHECK(Form1->Font().Height() == -11);
    CHECK_FALSE(Form1->L1->ParentFont());
    CHECK(Form1->L1->Font().Height() == -32);
}
