#include <QTest>

#include <cstdint>
#include <limits>

#include "fake_surface.h"
#include "stopwatch/controller.h"
#include "stopwatch/reading.h"

class ReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void formatReading_data();
    void formatReading();
    void clockTickAcrossWrap();
    void clockTickRecomputesFromTicks();
};

void ReadingTest::formatReading_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("reading");

    constexpr qint64 h = 3600000, m = 60000, s = 1000;
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("just below a second") << qint64(999) << "00:00:00";
    QTest::newRow("one second") << qint64(1000) << "00:00:01";
    QTest::newRow("59.999 s") << qint64(59999) << "00:00:59";
    QTest::newRow("one minute") << qint64(60000) << "00:01:00";
    QTest::newRow("1 h 2 min 3 s 4 ms") << (h + 2 * m + 3 * s + 4) << "01:02:03";
    QTest::newRow("23:59:59 plus a second") << (24 * h) << "24:00:00";
    QTest::newRow("60 h less 1 ms") << (60 * h - 1) << "59:59:59";
    QTest::newRow("60 h wraps the hours") << (60 * h) << "00:00:00";
    QTest::newRow("61 h 1 min") << (61 * h + m) << "01:01:00";
    QTest::newRow("2^31 - 1 ms") << qint64(std::numeric_limits<std::int32_t>::max()) << "56:31:23";
    QTest::newRow("-1 ms") << qint64(-1) << "00:00:00";
    QTest::newRow("-999 ms") << qint64(-999) << "00:00:00";
    QTest::newRow("-1000 ms") << qint64(-1000) << "00:00:-1";
    QTest::newRow("-10000 ms") << qint64(-10000) << "00:00:-10";
    QTest::newRow("-61000 ms") << qint64(-61000) << "00:-1:-1";
    QTest::newRow("-3600000 ms") << qint64(-3600000) << "-1:00:00";
    QTest::newRow("-2^31 ms") << qint64(std::numeric_limits<std::int32_t>::min()) << "-56:-31:-23";
}

void ReadingTest::formatReading()
{
    QFETCH(qint64, elapsed);
    QFETCH(QString, reading);
    const std::u16string text = stopwatch::FormatReading(static_cast<std::int32_t>(elapsed));
    QCOMPARE(QString::fromStdU16String(text), reading);
}

void ReadingTest::clockTickAcrossWrap()
{
    stopwatch::StopwatchState state;
    FakeSurface surface;
    state.StartTick = 0xFFFFFFFFu - 295; // 2^32 - 296
    surface.ticks = 704;
    stopwatch::clockTick(state, surface);
    QCOMPARE(state.Elapsed, 1000);
    QCOMPARE(QString::fromStdU16String(surface.label), QStringLiteral("00:00:01"));
}

void ReadingTest::clockTickRecomputesFromTicks()
{
    // Ticks that come late or are missed change nothing: only the tick count decides the reading.
    stopwatch::StopwatchState state;
    FakeSurface surface;
    state.StartTick = 5000;
    surface.ticks = 5000 + 23 * 3600000u + 59 * 60000u + 59000u;
    stopwatch::clockTick(state, surface);
    QCOMPARE(QString::fromStdU16String(surface.label), QStringLiteral("23:59:59"));
    surface.ticks += 1000;
    stopwatch::clockTick(state, surface);
    QCOMPARE(QString::fromStdU16String(surface.label), QStringLiteral("24:00:00"));
    surface.ticks += 36u * 3600000u - 1000u; // a long gap with no ticks at all
    stopwatch::clockTick(state, surface);
    QCOMPARE(QString::fromStdU16String(surface.label), QStringLiteral("59:59:59"));
    surface.ticks += 1000;
    stopwatch::clockTick(state, surface);
    QCOMPARE(QString::fromStdU16String(surface.label), QStringLiteral("00:00:00"));
}

QTEST_APPLESS_MAIN(ReadingTest)
#include "tst_reading.moc"
