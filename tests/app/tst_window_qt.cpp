#include <QFontMetrics>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "app/time.h"
#include "platform/tick_count.h"
#include "support/main_window.h"
#include "support/paint_counter.h"
#include "toolkit/application.h"
#include "toolkit/qt/testing_qt.h"

using toolkit::testing::qtWidget;

namespace {

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 0;
    std::uint32_t tickCount() override { return now; }
};

} // namespace

// What only Qt can tell of the window: whether its faces have the captions' glyphs, and whether a
// label repaints.
class WindowQtTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_window.open()); }
    void captionsHaveGlyphs();
    void readingRepaintsOnlyWhenItChanges();
    void cleanupTestCase() { m_window.close(); }

private:
    MainWindow m_window;
};

void WindowQtTest::captionsHaveGlyphs()
{
    // A missing CJK face fails silently with empty boxes: check the face in use has every character.
    for (TButton* b : { Form1->B1, Form1->B2, Form1->B3, Form1->BtnRun, Form1->B4, Form1->B5, Form1->B6 }) {
        auto* button = static_cast<QPushButton*>(qtWidget(*b));
        const QFontMetrics metrics(button->font());
        QCOMPARE(button->font().pixelSize(), 11);
        QVERIFY(!button->text().isEmpty());
        for (QChar c : button->text())
            QVERIFY2(metrics.inFont(c), qPrintable(button->text()));
    }
    QCOMPARE(qtWidget(*Form1->L1)->font().pixelSize(), 32);
}

void WindowQtTest::readingRepaintsOnlyWhenItChanges()
{
    FakeTicks ticks;
    platform::setTickSource(&ticks);
    // Timer2's ticks write L1 too in this state (the blink): kept out, so only the clock writes.
    Form1->Timer2->setEnabled(false);
    const auto restore = qScopeGuard([] {
        Form1->Timer1->setEnabled(false);
        platform::setTickSource(nullptr);
        Form1->Timer2->setEnabled(true);
    });
    PaintCounter counter(qtWidget(*Form1->L1));
    int& paints = counter.count;

    Watch = {};
    ticks.now = 1000;
    Form1->Timer1->setEnabled(true);
    QTRY_COMPARE(MainWindow::reading(), QStringLiteral("00:00:01"));
    QTest::qWait(50);
    paints = 0;
    QTest::qWait(150); // many ticks, the same reading every time
    QCOMPARE(paints, 0);
    ticks.now += 3600000;
    QTRY_COMPARE(MainWindow::reading(), QStringLiteral("01:00:01"));
    QTRY_VERIFY(paints >= 1); // the repaint follows the text change, on a later pass of the loop
}

int main(int argc, char** argv)
{
    TApplication application;
    WindowQtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_qt.moc"
