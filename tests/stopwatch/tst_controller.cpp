#include <QTest>

#include <cstdint>
#include <limits>

#include "fake_surface.h"
#include "stopwatch/controller.h"
#include "stopwatch/reading.h"

namespace {

using namespace stopwatch;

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
    void click(char button)
    {
        switch (button) {
        case '1':
            QVERIFY(ui.b1On);
            run(state, ui);
            break;
        case '2':
            QVERIFY(ui.b2On);
            pauseOrContinue(state, ui);
            break;
        case '3':
            QVERIFY(ui.b3On);
            endOrClear(state, ui);
            break;
        }
    }
    QString reading() const { return QString::fromStdU16String(ui.label); }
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

QString stateOf(const FakeSurface& ui)
{
    for (const Row& row : kStates)
        if (ui.b1On == row.b1 && ui.b2On == row.b2 && ui.b2 == row.b2Caption && ui.b3On == row.b3
            && ui.b3 == row.b3Caption && ui.timer1 == row.timer1 && ui.timer2 == row.timer2 && ui.color == row.color
            && ui.title == row.title)
            return QString::fromLatin1(row.name);
    return QStringLiteral("no state");
}

} // namespace

class ControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void pausedTimeIsLeftOut_data();
    void pausedTimeIsLeftOut();
    void continueWithoutRunCountsFromTickZero();
    void blinkAlternatesEvery400ms();
    void blinkCountCarriesOverAndWraps();
    void endRestoresSavedReadingInBlankPhase_data();
    void endRestoresSavedReadingInBlankPhase();
    void clearShowsZeroAndLeavesOnlyRun();
    void blinkNeverWritesOverRunningReading_data();
    void blinkNeverWritesOverRunningReading();
};

void ControllerTest::transitions_data()
{
    QTest::addColumn<QString>("path");    // shortest clicks from Start
    QTest::addColumn<QString>("display"); // what L1 shows there
    QTest::addColumn<QString>("onB1");    // state after a click, "-" for a disabled button
    QTest::addColumn<QString>("onB2");
    QTest::addColumn<QString>("onB3");

    QTest::newRow("S1 Start") << ""
                              << "empty"
                              << "S6"
                              << "S7"
                              << "S4";
    QTest::newRow("S2 Running") << "122"
                                << "running"
                                << "-"
                                << "S3"
                                << "S4";
    QTest::newRow("S3 Paused") << "12"
                               << "blinking"
                               << "-"
                               << "S2"
                               << "S4";
    QTest::newRow("S4 Ended") << "3"
                              << "steady"
                              << "S2"
                              << "-"
                              << "S5";
    QTest::newRow("S5 Cleared") << "33"
                                << "zero"
                                << "S2"
                                << "-"
                                << "-";
    QTest::newRow("S6 Running (first)") << "1"
                                        << "running"
                                        << "-"
                                        << "S3"
                                        << "S4";
    QTest::newRow("S7 Paused (early)") << "2"
                                       << "empty"
                                       << "S8"
                                       << "S9"
                                       << "S4";
    QTest::newRow("S8 Running (early, blink on)") << "21"
                                                  << "running"
                                                  << "-"
                                                  << "S3"
                                                  << "S4";
    QTest::newRow("S9 Running (early, run enabled)") << "22"
                                                     << "running"
                                                     << "S2"
                                                     << "S10"
                                                     << "S4";
    QTest::newRow("S10 Paused (early, run enabled)") << "222"
                                                     << "blinking"
                                                     << "S8"
                                                     << "S9"
                                                     << "S4";
}

void ControllerTest::transitions()
{
    QFETCH(QString, path);
    QFETCH(QString, display);
    QFETCH(QString, onB1);
    QFETCH(QString, onB2);
    QFETCH(QString, onB3);

    auto reach = [&path](Watch& w) {
        w.ui.ticks = 1000000;
        w.advance(1300); // Timer2 ticks from the window's opening
        for (QChar c : path) {
            w.click(c.toLatin1());
            w.advance(2300);
        }
    };

    Watch w;
    reach(w);
    const QString here = QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0);
    QCOMPARE(stateOf(w.ui), here);

    // What L1 shows, over a whole blink period so both phases are seen.
    QStringList seen;
    for (int i = 0; i < 8; ++i) {
        w.advance(100);
        if (!seen.contains(w.reading()))
            seen << w.reading();
    }
    if (display == "empty") {
        QCOMPARE(seen, QStringList { QString() });
    } else if (display == "running") {
        QVERIFY2(!seen.contains(QString()), "the running reading was blanked");
        QCOMPARE(w.reading(), QString::fromStdU16String(FormatReading(w.state.Elapsed)));
    } else if (display == "blinking") {
        QVERIFY(!w.state.SavedReading.empty());
        seen.sort();
        QCOMPARE(seen, (QStringList { QString(), QString::fromStdU16String(w.state.SavedReading) }));
    } else if (display == "steady") {
        QCOMPARE(seen.size(), 1);
    } else {
        QCOMPARE(seen, QStringList { QStringLiteral("00:00:00") });
    }

    const QString expected[] = { onB1, onB2, onB3 };
    const bool enabled[] = { w.ui.b1On, w.ui.b2On, w.ui.b3On };
    for (int b = 0; b < 3; ++b) {
        QCOMPARE(enabled[b], expected[b] != "-");
        if (!enabled[b])
            continue;
        Watch next;
        reach(next);
        next.click(static_cast<char>('1' + b));
        QVERIFY2(stateOf(next.ui) == expected[b],
            qPrintable(QStringLiteral("B%1 from %2 gave %3").arg(b + 1).arg(here, stateOf(next.ui))));
    }
}

void ControllerTest::pausedTimeIsLeftOut_data()
{
    QTest::addColumn<uint>("startTicks");
    QTest::addColumn<QList<int>>("phases"); // run, pause, run, pause, ... in ms
    QTest::addColumn<QString>("reading");
    QTest::addColumn<int>("elapsed");

    QTest::newRow("pause after 5.5 s for 10 s") << 50000u << QList<int> { 5500, 10000, 2000 } << "00:00:07" << 7500;
    QTest::newRow("several pauses") << 50000u << QList<int> { 3000, 5000, 4000, 7000, 2500, 60000, 700 } << "00:00:10"
                                    << 10200;
    QTest::newRow("pause across the tick count's wrap")
        << (0xFFFFFFFFu - 3000u) << QList<int> { 2000, 10000, 1500 } << "00:00:03" << 3500;
    QTest::newRow("run across the wrap") << (0xFFFFFFFFu - 500u) << QList<int> { 64000 } << "00:01:04" << 64000;
}

void ControllerTest::pausedTimeIsLeftOut()
{
    QFETCH(uint, startTicks);
    QFETCH(QList<int>, phases);
    QFETCH(QString, reading);
    QFETCH(int, elapsed);

    Watch w;
    w.ui.ticks = startTicks;
    w.click('1');
    for (qsizetype i = 0; i < phases.size(); ++i) {
        w.advance(static_cast<std::uint32_t>(phases[i]));
        if (i + 1 < phases.size())
            w.click('2');
    }
    QCOMPARE(w.reading(), reading);
    QCOMPARE(w.state.Elapsed, elapsed);
}

void ControllerTest::continueWithoutRunCountsFromTickZero()
{
    Watch w;
    w.ui.ticks = 100000;
    w.click('2'); // S7: nothing was running
    w.advance(5000);
    w.click('2');                       // S9
    QCOMPARE(w.state.StartTick, 5000u); // 105000 + 0 - 100000
    w.advance(1000);
    QCOMPARE(w.state.Elapsed, 101000);
    QCOMPARE(w.reading(), QStringLiteral("00:01:41"));

    // When the tick count less the pause is 2^31 ms or more, the fields read negative.
    Watch late;
    late.ui.ticks = 0x80000000u + 5000u;
    late.click('2');
    late.advance(5000);
    late.click('2');
    late.advance(1000);
    QCOMPARE(late.state.Elapsed, std::numeric_limits<std::int32_t>::min() + 6000);
    QCOMPARE(late.reading(), QStringLiteral("-56:-31:-17"));
}

void ControllerTest::blinkAlternatesEvery400ms()
{
    Watch w;
    w.ui.ticks = 7;
    w.click('1');
    w.advance(5000);
    w.click('2');
    QCOMPARE(w.state.SavedReading, std::u16string(u"00:00:05"));
    QCOMPARE(w.ui.color, clBlue);
    QCOMPARE(w.ui.title, std::u16string(kPausedTitle));

    // Sample in the middle of each 400 ms phase: hidden and shown in turn.
    w.advance(200);
    const QString first = w.reading();
    for (int i = 0; i < 10; ++i) {
        w.advance(400);
        const QString next = w.reading();
        QVERIFY(next != first || i % 2 == 1);
        QCOMPARE(next.isEmpty(), (i % 2 == 0) != first.isEmpty());
        if (!next.isEmpty())
            QCOMPARE(next, QStringLiteral("00:00:05"));
    }
}

void ControllerTest::blinkCountCarriesOverAndWraps()
{
    StopwatchState state;
    FakeSurface ui;
    ui.timer1 = false;
    state.SavedReading = u"00:00:09";
    state.BlinkCount = 253;
    blink(state, ui);
    QCOMPARE(state.BlinkCount, 254);
    QCOMPARE(ui.label, std::u16string(u"00:00:09"));
    blink(state, ui);
    QCOMPARE(state.BlinkCount, 255);
    QCOMPARE(ui.label, std::u16string());
    blink(state, ui);
    QCOMPARE(state.BlinkCount, 0); // 256 wraps to 0: even, so the turn goes on unbroken
    QCOMPARE(ui.label, std::u16string(u"00:00:09"));
    blink(state, ui);
    QCOMPARE(state.BlinkCount, 1);
    QCOMPARE(ui.label, std::u16string());

    // Between pauses the count is not reset: the next pause's first tick follows on from it.
    Watch w;
    w.click('1');
    w.advance(3000);
    w.click('2');
    w.advance(1200); // three blink ticks
    const int before = w.state.BlinkCount;
    w.click('2');
    w.advance(5000);
    QCOMPARE(w.state.BlinkCount, before);
    w.click('2');
    w.advance(400);
    QCOMPARE(w.state.BlinkCount, before + 1);
}

void ControllerTest::endRestoresSavedReadingInBlankPhase_data()
{
    QTest::addColumn<int>("pausedFor");
    QTest::newRow("blank phase") << 500; // one blink tick: odd count, hidden
    QTest::newRow("shown phase") << 900; // two ticks: even, shown
}

void ControllerTest::endRestoresSavedReadingInBlankPhase()
{
    QFETCH(int, pausedFor);
    Watch w;
    w.state.BlinkCount = 0;
    w.click('1');
    w.advance(4200);
    w.click('2');
    w.advance(static_cast<std::uint32_t>(pausedFor));
    w.click('3');
    QCOMPARE(w.reading(), QStringLiteral("00:00:04"));
    QCOMPARE(w.ui.color, clRed);
    QCOMPARE(stateOf(w.ui), QStringLiteral("S4"));
    w.advance(3000);
    QCOMPARE(w.reading(), QStringLiteral("00:00:04")); // steady: both timers are off
}

void ControllerTest::clearShowsZeroAndLeavesOnlyRun()
{
    Watch w;
    w.click('1');
    w.advance(2500);
    w.click('3');
    const StopwatchState before = w.state;
    w.click('3');
    QCOMPARE(w.reading(), QStringLiteral("00:00:00"));
    QCOMPARE(w.ui.color, clBlue);
    QCOMPARE(w.ui.b3, std::u16string(kEnd));
    QVERIFY(w.ui.b1On && !w.ui.b2On && !w.ui.b3On);
    QCOMPARE(w.state.StartTick, before.StartTick);
    QCOMPARE(w.state.SavedReading, before.SavedReading);

    // Run straight after an end starts again from zero.
    Watch again;
    again.click('1');
    again.advance(4000);
    again.click('3');
    again.advance(1000);
    again.click('1');
    again.advance(10);
    QCOMPARE(again.reading(), QStringLiteral("00:00:00"));
    QCOMPARE(stateOf(again.ui), QStringLiteral("S2"));
}

void ControllerTest::blinkNeverWritesOverRunningReading_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("first run (S6)") << "1";
    QTest::newRow("run while blinking (S8)") << "21";
}

void ControllerTest::blinkNeverWritesOverRunningReading()
{
    // Both timers run here. A pause right after a Timer2 tick must still save the running reading.
    QFETCH(QString, path);
    Watch w;
    w.ui.ticks = 1000;
    w.state.SavedReading = u"99:99:99"; // an old pause's text must not come back either
    for (QChar c : path) {
        w.click(c.toLatin1());
        if (c == '2')
            w.advance(300);
    }
    // Move to just after a Timer2 tick, where the unmended blink would have left its text in L1.
    w.advance(3000);
    while ((w.ui.ticks - w.ui.timer2Since) % 400 != 0)
        w.advance(1);
    const QString running = QString::fromStdU16String(FormatReading(w.state.Elapsed));
    QCOMPARE(w.reading(), running);
    w.click('2');
    QCOMPARE(QString::fromStdU16String(w.state.SavedReading), running);
    w.click('3');
    QCOMPARE(w.reading(), running);
}

QTEST_APPLESS_MAIN(ControllerTest)
#include "tst_controller.moc"
