#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include "../common/modal.h"
#include "../common/paint_counter.h"
#include "../common/temp_data_source.h"
#include "app/time.h"
#include "platform/screen_saver.h"
#include "platform/tick_count.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using toolkit::testing::widget;

namespace {

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 0;
    std::uint32_t tickCount() override { return now; }
};

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

QPushButton* button(TButton* b)
{
    return static_cast<QPushButton*>(widget(*b));
}

QColor readingColor()
{
    return widget(*Form1->L1)->palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowOpensAsDesigned();
    void controlsAtTheirDesignPlaces_data();
    void controlsAtTheirDesignPlaces();
    void captionsHaveGlyphs();
    void clockFollowsTheTickCount();
    void runPauseEndClearThroughTheWindow();
    void cleanupTestCase();

private:
    TempDataSource* m_source = nullptr;
    QString m_loginUser;
    bool m_passwordHadFocus = false;
    bool m_timer2RanBeforeShow = false;
};

void WindowTest::initTestCase()
{
    m_source = new TempDataSource;
    m_source->execute(u"insert into ranklist(real_time) values('00:00:07')");
    platform::clearScreenSaverCalls();

    ModalAnswerer answerer;
    answerer.then([this](QWidget* dialog) {
        m_loginUser = dialog->findChild<QLineEdit*>(QStringLiteral("UserName"))->text();
        m_passwordHadFocus = dialog->focusWidget() == dialog->findChild<QLineEdit*>(QStringLiteral("Password"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    Application->CreateForm(Form1);
    QVERIFY(answerer.done());
    QVERIFY(Form1);
    m_timer2RanBeforeShow = toolkit::testing::timer(*Form1->Timer2)->isActive();
    QVERIFY(!toolkit::testing::window(*Form1)->isVisible());
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowExposed(toolkit::testing::window(*Form1)));
}

void WindowTest::windowOpensAsDesigned()
{
    QWidget* window = toolkit::testing::window(*Form1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(window->size(), QSize(343, 188));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(m_timer2RanBeforeShow);
    QVERIFY(!toolkit::testing::timer(*Form1->Timer1)->isActive());
    QCOMPARE(m_loginUser, QStringLiteral("root"));
    QVERIFY(m_passwordHadFocus);
    QTRY_COMPARE(window->focusWidget(), widget(*Form1->B1));
    QCOMPARE(q(Form1->L1->Caption()), QString());

    // The screen-saver call of FormCreate, made once with its four arguments.
    const auto& calls = platform::screenSaverCalls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].action, 97u);
    QCOMPARE(calls[0].param, 1u);
    QVERIFY(calls[0].previousState != nullptr);
    QCOMPARE(calls[0].winIni, 0u);

    // The grid shows the table's rows in the designed columns.
    auto* grid = static_cast<QTableView*>(widget(*Form1->DBGrid1));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("time"));
    QCOMPARE(grid->columnWidth(0), 127);
    QCOMPARE(grid->columnWidth(1), 176);
    QCOMPARE(grid->model()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

void WindowTest::controlsAtTheirDesignPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("B1") << "B1" << QRect(8, 18, 75, 25) << "运行";
    QTest::newRow("B2") << "B2" << QRect(170, 18, 75, 25) << "暂停";
    QTest::newRow("B3") << "B3" << QRect(8, 49, 75, 25) << "结束";
    QTest::newRow("BtnRun") << "BtnRun" << QRect(89, 18, 75, 25) << "开始";
    QTest::newRow("B4") << "B4" << QRect(89, 49, 75, 25) << "保存";
    QTest::newRow("B5") << "B5" << QRect(8, 80, 75, 25) << "查看";
    QTest::newRow("B6") << "B6" << QRect(89, 80, 75, 25) << "记录";
    QTest::newRow("DBGrid1") << "DBGrid1" << QRect(272, 18, 67, 41) << "";
    QTest::newRow("L1") << "L1" << QRect(16, 128, 9, 37) << "";
}

void WindowTest::controlsAtTheirDesignPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    auto* control = toolkit::testing::window(*Form1)->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->pos(), place.topLeft());
    if (name != "L1") // the label sizes itself to its font
        QCOMPARE(control->size(), place.size());
    QVERIFY(control->isVisible() && control->isEnabled());
    if (auto* pushButton = qobject_cast<QPushButton*>(control))
        QCOMPARE(pushButton->text(), caption);
}

void WindowTest::captionsHaveGlyphs()
{
    // A missing CJK face fails silently with empty boxes: check the face in use has every character.
    for (TButton* b : { Form1->B1, Form1->B2, Form1->B3, Form1->BtnRun, Form1->B4, Form1->B5, Form1->B6 }) {
        const QFontMetrics metrics(button(b)->font());
        QCOMPARE(button(b)->font().pixelSize(), 11);
        for (QChar c : button(b)->text())
            QVERIFY2(metrics.inFont(c), qPrintable(button(b)->text()));
    }
    QCOMPARE(widget(*Form1->L1)->font().pixelSize(), 32);
}

void WindowTest::clockFollowsTheTickCount()
{
    FakeTicks ticks;
    platform::setTickSource(&ticks);
    // Also when a check below fails: the fake lives on this stack frame.
    const auto restore = qScopeGuard([] {
        platform::setTickSource(nullptr);
        Form1->Timer2->setEnabled(true);
    });
    // Timer2's ticks write L1 too in this state (the blink): kept out, so only the clock writes.
    Form1->Timer2->setEnabled(false);
    auto* label = static_cast<QLabel*>(widget(*Form1->L1));
    PaintCounter counter(label);
    int& paints = counter.count;

    Watch = {};
    Watch.StartTick = 0xFFFFFFFFu - 295; // the run spans the tick count's wrap
    ticks.now = 704;
    Form1->Timer1->setEnabled(true);
    QTRY_COMPARE(label->text(), QStringLiteral("00:00:01"));
    QTest::qWait(50);
    paints = 0;
    QTest::qWait(150); // ~150 ticks at 1 ms, the same reading every time
    QCOMPARE(paints, 0);
    ticks.now += 3600000;
    QTRY_COMPARE(label->text(), QStringLiteral("01:00:01"));
    QTRY_VERIFY(paints >= 1); // the repaint follows the text change, on a later pass of the loop

    Form1->Timer1->setEnabled(false);
    ticks.now += 5000;
    QTest::qWait(50);
    QCOMPARE(label->text(), QStringLiteral("01:00:01")); // nothing writes L1 while Timer1 is off
}

void WindowTest::runPauseEndClearThroughTheWindow()
{
    // Real timers and real clicks: the handlers are wired to the buttons and timers.
    Watch = {};
    QWidget* window = toolkit::testing::window(*Form1);
    auto* label = static_cast<QLabel*>(widget(*Form1->L1));

    QTest::mouseClick(button(Form1->B1), Qt::LeftButton);
    QVERIFY(!button(Form1->B1)->isEnabled());
    QCOMPARE(readingColor(), QColor(0, 0, 255));
    QCOMPARE(window->windowTitle(), QStringLiteral("Form1"));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("00:00:01"), 3000);

    QTest::mouseClick(button(Form1->B2), Qt::LeftButton);
    QCOMPARE(window->windowTitle(), QStringLiteral("高精度秒表 -- 暂停"));
    QCOMPARE(button(Form1->B2)->text(), QStringLiteral("继续"));
    QCOMPARE(q(Watch.SavedReading), QStringLiteral("00:00:01"));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString(), 1500);            // hidden
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("00:00:01"), 1500); // shown

    QTest::mouseClick(button(Form1->B3), Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("00:00:01"));
    QCOMPARE(readingColor(), QColor(255, 0, 0));
    QCOMPARE(window->windowTitle(), QStringLiteral("高精度秒表"));
    QCOMPARE(button(Form1->B3)->text(), QStringLiteral("清零"));
    QVERIFY(!button(Form1->B2)->isEnabled() && button(Form1->B1)->isEnabled());

    QTest::mouseClick(button(Form1->B3), Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("00:00:00"));
    QCOMPARE(readingColor(), QColor(0, 0, 255));
    QVERIFY(!button(Form1->B3)->isEnabled());
    QTest::mouseClick(button(Form1->B3), Qt::LeftButton); // disabled: no click reaches it
    QCOMPARE(label->text(), QStringLiteral("00:00:00"));
}

void WindowTest::cleanupTestCase()
{
    delete Form1;
    Form1 = nullptr;
    delete m_source;
}

int main(int argc, char** argv)
{
    TApplication application;
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
