#include <doctest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fake_surface.h"
#include "platform/utf.h"
#include "stopwatch/controller.h"
#include "stopwatch/reading.h"
#include "support/doctest_text.h"

namespace doctest {

// The texts L1 showed, in failure reports.
template <> struct StringMaker<std::vector<std::u16string>>
{
    static String convert(const std::vector<std::u16string>& texts)
    {
        std::string shown = "{";
        for (const std::u16string& text : texts)
            shown += (shown.size() > 1 ? ", u\"" : " u\"") + platform::toUtf8(text) + "\"";
        return String((shown + " }").c_str());
    }
};

} // namespace doctest

namespace {

using namespace stopwatch;
using namespace std::string_literals;

// The controller over a fake window whose clock the test moves. Timer1 ticks every ms while on,
// Timer2 every 400 ms counted from when it went on, as the toolkit's timers do.
struct Watch
{
    StopwatchState state;
    FakeSurface ui;

    void advance(std::uint32_t ms)
    {
        for (std::uint32_t i = 0; i < ms; ++i) {
            ++ui.ticks;
            if (ui.timer1)
                clockTick(state, ui);
            if (ui.timer2 && (ui.ticks - ui.timer2Since) % 400 == 0)
                blink(state, ui);
        }
    }
    // A disabled button takes no click.
    void click(char button)
    {
        INFO("a click on B", std::string_view(&button, 1));
        switch (button) {
        case '1':
            CHECK(ui.b1On);
            if (ui.b1On)
                run(state, ui);
            break;
        case '2':
            CHECK(ui.b2On);
            if (ui.b2On)
                pauseOrContinue(state, ui);
            break;
        case '3':
            CHECK(ui.b3On);
            if (ui.b3On)
                endOrClear(state, ui);
            break;
        default:
            FAIL_CHECK("no such button");
        }
    }
    const std::u16string& reading() const { return ui.label; }
};

struct Row
{
    const char* name;
    bool b1;
    bool b2;
    const char16_t* b2Caption;
    bool b3;
    const char16_t* b3Caption;
    bool timer1;
    bool timer2;
    TColor color;
    const char16_t* title;
};

const Row kStates[] = {
    { "S1", true, true, kPause, true, kEnd, false, true, clWindowText, u"Form1" },
    { "S2", false, true, kPause, true, kEnd, true, false, clBlue, kTitle },
    { "S3", false, true, kContinue, true, kEnd, false, true, clBlue, kPausedTitle },
    { "S4", true, false, kPause, true, kClear, false, false, clRed, kTitle },
    { "S5", true, false, kPause, false, kEnd, false, false, clBlue, kTitle },
    { "S6", false, true, kPause, true, kEnd, true, true, clBlue, u"Form1" },
    { "S7", true, true, kContinue, true, kEnd, false, true, clWindowText, kPausedTitle },
    { "S8", false, true, kPause, true, kEnd, true, true, clBlue, kPausedTitle },
    { "S9", true, true, kPause, true, kEnd, true, false, clBlue, kTitle },
    { "S10", true, true, kContinue, true, kEnd, false, true, clBlue, kPausedTitle },
};

bool contains(const std::vector<std::u16string>& texts, const std::u16string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string stateOf(const FakeSurface& ui)
{
    for (const Row& row : kStates)
        if (ui.b1On == row.b1 && ui.b2On == row.b2 && ui.b2 == row.b2Caption && ui.b3On == row.b3
            && ui.b3 == row.b3Caption && ui.timer1 == row.timer1 && ui.timer2 == row.timer2 && ui.color == row.color
            && ui.title == row.title)
            return row.name;
    return "no state";
}

// What L1 shows in a state.
enum class Display { empty, running, blinking, steady, zero };

} // namespace

TEST_CASE("each state's row and where each enabled button leads")
{
    struct Case
    {
        std::string_view state;
        std::string_view name;
        std::string_view path; // shortest clicks from Start
        Display display;
        std::string_view onB1; // state after a click, "-" for a disabled button
        std::string_view onB2;
        std::string_view onB3;
    };
    const Case cases[] = {
        { "S1", "Start", "", Display::empty, "S6", "S7", "S4" },
        { "S2", "Running", "122", Display::running, "-", "S3", "S4" },
        { "S3", "Paused", "12", Display::blinking, "-", "S2", "S4" },
        { "S4", "Ended", "3", Display::steady, "S2", "-", "S5" },
        { "S5", "Cleared", "33", Display::zero, "S2", "-", "-" },
        { "S6", "Running (first)", "1", Display::running, "-", "S3", "S4" },
        { "S7", "Paused (early)", "2", Display::empty, "S8", "S9", "S4" },
        { "S8", "Running (early, blink on)", "21", Display::running, "-", "S3", "S4" },
        { "S9", "Running (early, run enabled)", "22", Display::running, "S2", "S10", "S4" },
        { "S10", "Paused (early, run enabled)", "222", Display::blinking, "S8", "S9", "S4" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.state);
        CAPTURE(c.name);
        auto reach = [&c](Watch& w) {
            w.ui.ticks = 1000000;
            w.advance(1300); // Timer2 ticks from the window's opening
            for (const char click : c.path) {
                w.click(click);
                w.advance(2300);
            }
        };

        Watch w;
        reach(w);
        CHECK(stateOf(w.ui) == c.state);

        // What L1 shows, over a whole blink period so both phases are seen.
        std::vector<std::u16string> seen;
        for (int i = 0; i < 8; ++i) {
            w.advance(100);
            if (!contains(seen, w.reading()))
                seen.push_back(w.reading());
        }
        switch (c.display) {
        case Display::empty:
            CHECK(seen == std::vector<std::u16string> { u"" });
            break;
        case Display::running:
            CHECK_FALSE_MESSAGE(contains(seen, u""), "the running reading was blanked");
            CHECK(w.reading() == FormatReading(w.state.Elapsed));
            break;
        case Display::blinking:
            CHECK_FALSE(w.state.SavedReading.empty());
            std::sort(seen.begin(), seen.end());
            CHECK(seen == std::vector<std::u16string> { u"", w.state.SavedReading });
            break;
        case Display::steady:
            CHECK(seen.size() == 1);
            break;
        case Display::zero:
            CHECK(seen == std::vector<std::u16string> { u"00:00:00" });
            break;
        }

        const std::string_view expected[] = { c.onB1, c.onB2, c.onB3 };
        const bool enabled[] = { w.ui.b1On, w.ui.b2On, w.ui.b3On };
        for (int b = 0; b < 3; ++b) {
            const int button = b + 1;
            CAPTURE(button);
            CHECK(enabled[b] == (expected[b] != "-"));
            if (!enabled[b])
                continue;
            Watch next;
            reach(next);
            next.click(static_cast<char>('1' + b));
            CHECK_MESSAGE(stateOf(next.ui) == expected[b], "B", button, " from ", c.state, " gave ", stateOf(next.ui));
        }
    }
}

TEST_CASE("paused time is left out")
{
    struct Case
    {
        std::string_view name;
        std::uint32_t startTicks;
        std::vector<std::uint32_t> phases; // run, pause, run, pause, ... in ms
        std::u16string reading;
        std::int32_t elapsed;
    };
    const Case cases[] = {
        { "pause after 5.5 s for 10 s", 50000u, { 5500, 10000, 2000 }, u"00:00:07", 7500 },
        { "several pauses", 50000u, { 3000, 5000, 4000, 7000, 2500, 60000, 700 }, u"00:00:10", 10200 },
        { "pause across the tick count's wrap", 0xFFFFFFFFu - 3000u, { 2000, 10000, 1500 }, u"00:00:03", 3500 },
        { "run across the wrap", 0xFFFFFFFFu - 500u, { 64000 }, u"00:01:04", 64000 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Watch w;
        w.ui.ticks = c.startTicks;
        w.click('1');
        for (std::size_t i = 0; i < c.phases.size(); ++i) {
            w.advance(c.phases[i]);
            if (i + 1 < c.phases.size())
                w.click('2');
        }
        CHECK(w.reading() == c.reading);
        CHECK(w.state.Elapsed == c.elapsed);
    }
}

TEST_CASE("continue without a run counts from tick zero")
{
    Watch w;
    w.ui.ticks = 100000;
    w.click('2'); // S7: nothing was running
    w.advance(5000);
    w.click('2');                      // S9
    CHECK(w.state.StartTick == 5000u); // 105000 + 0 - 100000
    w.advance(1000);
    CHECK(w.state.Elapsed == 101000);
    CHECK(w.reading() == u"00:01:41"s);

    // When the tick count less the pause is 2^31 ms or more, the fields read negative.
    Watch late;
    late.ui.ticks = 0x80000000u + 5000u;
    late.click('2');
    late.advance(5000);
    late.click('2');
    late.advance(1000);
    CHECK(late.state.Elapsed == std::numeric_limits<std::int32_t>::min() + 6000);
    CHECK(late.reading() == u"-56:-31:-17"s);
}

TEST_CASE("the blink alternates every 400 ms")
{
    Watch w;
    w.ui.ticks = 7;
    w.click('1');
    w.advance(5000);
    w.click('2');
    CHECK(w.state.SavedReading == u"00:00:05"s);
    CHECK(w.ui.color == clBlue);
    CHECK(w.ui.title == std::u16string(kPausedTitle));

    // Sample in the middle of each 400 ms phase: hidden and shown in turn.
    w.advance(200);
    const std::u16string first = w.reading();
    for (int i = 0; i < 10; ++i) {
        CAPTURE(i);
        w.advance(400);
        const std::u16string next = w.reading();
        CHECK((next != first || i % 2 == 1));
        CHECK(next.empty() == ((i % 2 == 0) != first.empty()));
        if (!next.empty())
            CHECK(next == u"00:00:05"s);
    }
}

TEST_CASE("the blink count carries over and wraps")
{
    StopwatchState state;
    FakeSurface ui;
    ui.timer1 = false;
    state.SavedReading = u"00:00:09";
    state.BlinkCount = 253;
    blink(state, ui);
    CHECK(state.BlinkCount == 254);
    CHECK(ui.label == u"00:00:09"s);
    blink(state, ui);
    CHECK(state.BlinkCount == 255);
    CHECK(ui.label == u""s);
    blink(state, ui);
    CHECK(state.BlinkCount == 0); // 256 wraps to 0: even, so the turn goes on unbroken
    CHECK(ui.label == u"00:00:09"s);
    blink(state, ui);
    CHECK(state.BlinkCount == 1);
    CHECK(ui.label == u""s);

    // Between pauses the count is not reset: the next pause's first tick follows on from it.
    Watch w;
    w.click('1');
    w.advance(3000);
    w.click('2');
    w.advance(1200); // three blink ticks
    const int before = w.state.BlinkCount;
    w.click('2');
    w.advance(5000);
    CHECK(w.state.BlinkCount == before);
    w.click('2');
    w.advance(400);
    CHECK(w.state.BlinkCount == before + 1);
}

TEST_CASE("end restores the saved reading in the blank phase")
{
    struct Case
    {
        std::string_view name;
        std::uint32_t pausedFor;
    };
    const Case cases[] = {
        { "blank phase", 500 }, // one blink tick: odd count, hidden
        { "shown phase", 900 }, // two ticks: even, shown
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Watch w;
        w.state.BlinkCount = 0;
        w.click('1');
        w.advance(4200);
        w.click('2');
        w.advance(c.pausedFor);
        w.click('3');
        CHECK(w.reading() == u"00:00:04"s);
        CHECK(w.ui.color == clRed);
        CHECK(stateOf(w.ui) == "S4");
        w.advance(3000);
        CHECK(w.reading() == u"00:00:04"s); // steady: both timers are off
    }
}

TEST_CASE("clear shows zero and leaves only run")
{
    Watch w;
    w.click('1');
    w.advance(2500);
    w.click('3');
    const StopwatchState before = w.state;
    w.click('3');
    CHECK(w.reading() == u"00:00:00"s);
    CHECK(w.ui.color == clBlue);
    CHECK(w.ui.b3 == std::u16string(kEnd));
    CHECK(w.ui.b1On);
    CHECK_FALSE(w.ui.b2On);
    CHECK_FALSE(w.ui.b3On);
    CHECK(w.state.StartTick == before.StartTick);
    CHECK(w.state.SavedReading == before.SavedReading);

    // Run straight after an end starts again from zero.
    Watch again;
    again.click('1');
    again.advance(4000);
    again.click('3');
    again.advance(1000);
    again.click('1');
    again.advance(10);
    CHECK(again.reading() == u"00:00:00"s);
    CHECK(stateOf(again.ui) == "S2");
}

TEST_CASE("the blink never writes over a running reading")
{
    // Both timers run here. A pause right after a Timer2 tick must still save the running reading.
    struct Case
    {
        std::string_view name;
        std::string_view path;
    };
    const Case cases[] = {
        { "first run (S6)", "1" },
        { "run while blinking (S8)", "21" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Watch w;
        w.ui.ticks = 1000;
        w.state.SavedReading = u"99:99:99"; // an old pause's text must not come back either
        for (const char click : c.path) {
            w.click(click);
            if (click == '2')
                w.advance(300);
        }
        // Move to just after a Timer2 tick, where the unmended blink would have left its text in L1.
        w.advance(3000);
        while ((w.ui.ticks - w.ui.timer2Since) % 400 != 0)
            w.advance(1);
        const std::u16string running = FormatReading(w.state.Elapsed);
        CHECK(w.reading() == running);
        w.click('2');
        CHECK(w.state.SavedReading == running);
        w.click('3');
        CHECK(w.reading() == running);
    }
}
