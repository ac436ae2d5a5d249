#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

#include "probe.h"
#include "support/paint_counter.h"
#include "toolkit/application.h"
#include "toolkit/label.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/timer.h"

using namespace toolkit::testing;

// What only Qt can tell of the toolkit: repaints, a label's own size hint, a timer's remaining time,
// and the last-resort box of a program whose window cannot be made.
class ToolkitQtTest : public QObject
{
    Q_OBJECT

private slots:
    void labelRepaintsOnlyOnChange();
    void firstTickComesOneIntervalLater();
    void timerKeepsRhythmWhenEnabledAgain();
    void lastResortReportsAndExitsWithOne();
};

void ToolkitQtTest::labelRepaintsOnlyOnChange()
{
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->setParent(&form);
    QWidget* widget = qtWidget(*label);
    PaintCounter counter(widget);
    int& paints = counter.count;
    form.Show();
    QVERIFY(waitUntilShown(form));

    label->setCaption(u"00:00:01");
    QTRY_VERIFY(paints > 0);
    QVERIFY(widget->width() >= widget->sizeHint().width()); // AutoSize: the whole text shows
    QTest::qWait(50);                                       // let the change's own repaints settle
    paints = 0;
    for (int i = 0; i < 200; ++i) {
        label->setCaption(u"00:00:01");
        QCoreApplication::processEvents();
    }
    QTest::qWait(50);
    QCOMPARE(paints, 0);
    label->setCaption(u"00:00:02");
    QTRY_VERIFY(paints > 0);
}

void ToolkitQtTest::firstTickComesOneIntervalLater()
{
    TTimer timer(nullptr);
    timer.setEnabled(false);
    timer.setInterval(200);
    timer.setOnTimer([](TObject*) {});
    timer.setEnabled(true);
    QVERIFY(qtTimer(timer)->remainingTime() > 100); // not at once
}

void ToolkitQtTest::timerKeepsRhythmWhenEnabledAgain()
{
    TTimer timer(nullptr);
    timer.setInterval(400);
    timer.setOnTimer([](TObject*) {});
    QTest::qWait(250);
    const int before = qtTimer(timer)->remainingTime();
    timer.setEnabled(true);
    timer.setInterval(400);
    const int after = qtTimer(timer)->remainingTime();
    QVERIFY2(after <= before && after < 300, qPrintable(QString("remaining %1 -> %2").arg(before).arg(after)));
}

void ToolkitQtTest::lastResortReportsAndExitsWithOne()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--last-resort-child") });
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QStringList seen = QString::fromUtf8(child.readAllStandardOutput()).split(QChar(0));
    QCOMPARE(seen.value(0), QStringLiteral("Application Error"));
    const QRegularExpression text(QStringLiteral(
        "^Exception Exception in module toolkit_qt at [0-9A-F]{8}\\.\r\nMethod NoSuchMethod not found\\.\r\n$"));
    QVERIFY2(text.match(seen.value(1)).hasMatch(), qPrintable(seen.value(1)));
    QCOMPARE(seen.value(2), QStringLiteral("error"));
}

// The child: a program whose window cannot be created. It answers the last-resort box itself and
// writes what the box said to standard output.
static int lastResortChild()
{
    registerProbe();
    TProbeForm::designInUse() = probeDesign(u"NoSuchMethod");
    return runProgram([] {
        auto* answerer = new ModalAnswerer;
        answerer->then([](Modal& box) {
            const std::string out = platform::toUtf8(box.caption()) + '\0' + platform::toUtf8(box.text()) + '\0'
                + (box.icon() == BoxIcon::error ? "error" : "other");
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
            box.accept();
        });
        TProbeForm* form = nullptr;
        Application->Initialize();
        Application->CreateForm(form);
        Application->Run();
    });
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--last-resort-child") == 0)
        return lastResortChild();
    TApplication application;
    ToolkitQtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolkit_qt.moc"
