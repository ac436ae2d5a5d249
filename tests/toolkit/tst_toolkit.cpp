#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "../common/modal.h"
#include "../common/paint_counter.h"
#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/label.h"
#include "toolkit/testing.h"
#include "toolkit/timer.h"

namespace {

// A component that writes down what the design reader does with it, and when.
QStringList g_log;

class TProbe : public TComponent
{
public:
    using TComponent::TComponent;
    TProbe* Partner = nullptr;

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override
    {
        if (name == u"Partner") {
            context.reference(value, [this](TComponent* c) {
                Partner = dynamic_cast<TProbe*>(c);
                g_log << QString::fromStdU16String(Name()) + ".Partner=" + QString::fromStdU16String(c->Name());
            });
            return;
        }
        g_log << QString::fromStdU16String(Name()) + "." + QString::fromStdU16String(std::u16string(name));
    }
    void loaded() override { g_log << QString::fromStdU16String(Name()) + " loaded"; }
};

class TProbeForm;
TProbeForm* g_probeForm = nullptr;

class TProbeForm : public TForm
{
public:
    using TForm::TForm;
    TProbe* P1 = nullptr;
    TProbe* P2 = nullptr;
    TButton* Btn = nullptr;

    void FormCreate(TObject*)
    {
        g_log << QStringLiteral("OnCreate");
        if (P1->Partner != P2 || P2->Partner != P1)
            g_log << QStringLiteral("references unresolved at OnCreate");
    }
    void BtnClick(TObject*) { g_log << QStringLiteral("click"); }

    static FormDesign s_design;
    static const FormDesign& Design() { return s_design; }
    static const std::vector<PublishedMethod<TProbeForm>>& PublishedMethods()
    {
        static const std::vector<PublishedMethod<TProbeForm>> methods = {
            { u"FormCreate", &TProbeForm::FormCreate },
            { u"BtnClick", &TProbeForm::BtnClick },
        };
        return methods;
    }
    static const std::vector<PublishedField<TProbeForm>>& PublishedFields()
    {
        static const std::vector<PublishedField<TProbeForm>> fields = {
            { u"P1", assignPublishedField<&TProbeForm::P1> },
            { u"P2", assignPublishedField<&TProbeForm::P2> },
            { u"Btn", assignPublishedField<&TProbeForm::Btn> },
        };
        return fields;
    }
};

FormDesign probeDesign(const char16_t* handler = u"BtnClick")
{
    return FormDesign {
        u"TProbeForm",
        u"ProbeForm",
        { { u"Caption", std::u16string(u"Probe") }, { u"OnCreate", DesignHandler { u"FormCreate" } } },
        {
            { u"TProbe", u"P1", { { u"Tag", std::int64_t { 1 } }, { u"Partner", DesignReference { u"P2" } } } },
            { u"TProbe", u"P2", { { u"Partner", DesignReference { u"P1" } }, { u"Tag", std::int64_t { 2 } } } },
            { u"TButton", u"Btn", { { u"Caption", std::u16string(u"运行") }, { u"OnClick", DesignHandler { handler } } } },
        },
    };
}

FormDesign TProbeForm::s_design = probeDesign();


QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

} // namespace

class ToolkitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titleFromProgramPath_data();
    void titleFromProgramPath();
    void messageWithPeriod_data();
    void messageWithPeriod();
    void applicationErrorText();
    void designIsReadInOrder();
    void unknownHandlerFailsTheStart();
    void labelRepaintsOnlyOnChange();
    void timerStartsOnlyWithAllThreeSet();
    void timerKeepsRhythmWhenEnabledAgain();
    void timerTicksInsideModalLoops();
    void boxesComeAboveStayOnTopWindows_data();
    void boxesComeAboveStayOnTopWindows();
    void handlerFailureIsReportedAndLoopGoesOn_data();
    void handlerFailureIsReportedAndLoopGoesOn();
    void lastResortReportsAndExitsWithOne();
};

void ToolkitTest::initTestCase()
{
    registerComponentClass(u"TProbe", [](TComponent* owner) { return new TProbe(owner); });
}

void ToolkitTest::titleFromProgramPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("copied under a capital name") << "/opt/x/MYWATCH.bin" << "Mywatch";
    QTest::newRow("Windows name") << "/opt/x/MYWATCH.EXE" << "Mywatch";
    QTest::newRow("cut before the first dot") << "/opt/x/my.watch.app" << "my";
    QTest::newRow("no extension") << "/usr/bin/stopwatch" << "stopwatch";
    QTest::newRow("first character kept as it is") << "/x/sTOPWATCH" << "stopwatch";
    QTest::newRow("non-ASCII lowered after the first") << "/x/ÉCOLE.bin" << "École";
    QTest::newRow("name starting with a dot") << "/x/.hidden" << "";
    QTest::newRow("dots in the folder do not count") << "/a.b/Watch" << "Watch";
}

void ToolkitTest::titleFromProgramPath()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(q(TitleFromProgramPath(path.toStdU16String())), title);
}

void ToolkitTest::messageWithPeriod_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File access denied" << "File access denied.";
    QTest::newRow("digit") << "I/O error 112" << "I/O error 112.";
    QTest::newRow("already a period") << "Done." << "Done.";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("'!' comes before '.'") << "Stop!" << "Stop!";
    QTest::newRow("'-' comes before '.'") << "a-" << "a-";
    QTest::newRow("'/' comes after '.'") << "a/" << "a/.";
    QTest::newRow("'?' comes after '.'") << "Why?" << "Why?.";
    QTest::newRow("CJK comes after '.'") << "记录" << "记录.";
    QTest::newRow("line break comes before '.'") << "two\nlines\n" << "two\nlines\n";
}

void ToolkitTest::messageWithPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(q(MessageWithPeriod(message.toStdU16String())), shown);
}

void ToolkitTest::applicationErrorText()
{
    QCOMPARE(q(ApplicationErrorText(u"EOutOfResources", u"stopwatch", 0x1a2b, u"Out of system resources")),
        QStringLiteral("Exception EOutOfResources in module stopwatch at 00001A2B.\r\nOut of system resources.\r\n"));
    QCOMPARE(q(ApplicationErrorText(u"Exception", u"m", 0, u"Ends here.")),
        QStringLiteral("Exception Exception in module m at 00000000.\r\nEnds here.\r\n"));
    QCOMPARE(q(ApplicationErrorText(u"Exception", u"m", 0, u"")),
        QStringLiteral("Exception Exception in module m at 00000000.\r\n\r\n"));
}

void ToolkitTest::designIsReadInOrder()
{
    g_log.clear();
    TProbeForm::s_design = probeDesign();
    Application->CreateForm(g_probeForm);
    QVERIFY(g_probeForm);
    const QStringList expected = {
        "P1.Tag", "P2.Tag",                                 // settings in stored order, components in order
        "P1.Partner=P2", "P2.Partner=P1",                   // references once all are read
        "P1 loaded", "P2 loaded",                           // finishing steps in design order
        "OnCreate",                                         // then OnCreate, with everything resolved
    };
    QCOMPARE(g_log, expected);
    QCOMPARE(q(g_probeForm->Caption()), QStringLiteral("Probe"));
    QCOMPARE(toolkit::testing::widget(*g_probeForm->Btn)->objectName(), QStringLiteral("Btn"));

    // The handler is bound by its name: a click reaches BtnClick of this very form.
    g_log.clear();
    QTest::mouseClick(static_cast<QPushButton*>(toolkit::testing::widget(*g_probeForm->Btn)), Qt::LeftButton);
    QCOMPARE(g_log, QStringList { "click" });
    delete g_probeForm;
    g_probeForm = nullptr;
}

void ToolkitTest::unknownHandlerFailsTheStart()
{
    TProbeForm::s_design = probeDesign(u"NoSuchMethod");
    g_probeForm = reinterpret_cast<TProbeForm*>(this); // CreateForm must empty it again
    try {
        Application->CreateForm(g_probeForm);
        QFAIL("a design naming an unknown method was read");
    } catch (const Exception& e) {
        QCOMPARE(q(e.message()), QStringLiteral("Method NoSuchMethod not found"));
    }
    QVERIFY(g_probeForm == nullptr);
    TProbeForm::s_design = probeDesign();
}

void ToolkitTest::labelRepaintsOnlyOnChange()
{
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->setParent(&form);
    QWidget* widget = toolkit::testing::widget(*label);
    PaintCounter counter(widget);
    int& paints = counter.count;
    toolkit::testing::window(form)->show();
    QVERIFY(QTest::qWaitForWindowExposed(toolkit::testing::window(form)));

    label->setCaption(u"00:00:01");
    QTRY_VERIFY(paints > 0);
    QVERIFY(widget->width() >= widget->sizeHint().width()); // AutoSize: the whole text shows
    QTest::qWait(50); // let the change's own repaints settle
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

void ToolkitTest::timerStartsOnlyWithAllThreeSet()
{
    TTimer timer(nullptr);
    QTimer* qtimer = toolkit::testing::timer(timer);
    QVERIFY(!qtimer->isActive()); // enabled and with an interval, but nothing to call
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    QVERIFY(qtimer->isActive());
    QCOMPARE(qtimer->interval(), 1000);
    timer.setEnabled(false);
    QVERIFY(!qtimer->isActive());
    timer.setInterval(20);
    QVERIFY(!qtimer->isActive());
    timer.setEnabled(true);
    QVERIFY(qtimer->isActive());
    QVERIFY(qtimer->remainingTime() > 10); // the first tick comes one interval later, not at once
    QTRY_VERIFY(ticks >= 3);
    timer.setEnabled(false);
    const int stopped = ticks;
    QTest::qWait(60);
    QCOMPARE(ticks, stopped);
}

void ToolkitTest::timerKeepsRhythmWhenEnabledAgain()
{
    TTimer timer(nullptr);
    timer.setInterval(400);
    timer.setOnTimer([](TObject*) {});
    QTest::qWait(250);
    const int before = toolkit::testing::timer(timer)->remainingTime();
    timer.setEnabled(true);
    timer.setInterval(400);
    const int after = toolkit::testing::timer(timer)->remainingTime();
    QVERIFY2(after <= before && after < 300, qPrintable(QString("remaining %1 -> %2").arg(before).arg(after)));
}

void ToolkitTest::timerTicksInsideModalLoops()
{
    TTimer timer(nullptr);
    timer.setInterval(10);
    int ticks = 0;
    timer.setOnTimer([&ticks](TObject*) { ++ticks; });
    ModalAnswerer answerer;
    int ticksInBox = -1;
    answerer.then([&](QWidget* box) {
        const int start = ticks;
        QTimer::singleShot(200, box, [&, box, start] {
            ticksInBox = ticks - start;
            static_cast<QDialog*>(box)->accept();
        });
    });
    ShowMessage(u"path");
    QVERIFY2(ticksInBox >= 5, qPrintable(QString::number(ticksInBox)));
}

void ToolkitTest::boxesComeAboveStayOnTopWindows_data()
{
    QTest::addColumn<bool>("stayOnTop");
    QTest::newRow("stay-on-top window") << true;
    QTest::newRow("normal window") << false;
}

// A box beneath a stay-on-top window is hidden while it blocks that window: the program looks hung.
void ToolkitTest::boxesComeAboveStayOnTopWindows()
{
    QFETCH(bool, stayOnTop);
    TForm form(nullptr);
    form.setFormStyle(stayOnTop ? TFormStyle::fsStayOnTop : TFormStyle::fsNormal);
    form.Show();
    ModalAnswerer answerer;
    bool boxOnTop = !stayOnTop;
    answerer.then([&boxOnTop](QWidget* box) {
        boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        static_cast<QDialog*>(box)->accept();
    });
    ShowMessage(u"path");
    QVERIFY(answerer.done());
    QCOMPARE(boxOnTop, stayOnTop);
}

void ToolkitTest::handlerFailureIsReportedAndLoopGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown"); // empty: no box at all
    QTest::newRow("I/O error") << 0 << "File access denied.";
    QTest::newRow("database error, its own period") << 1 << "[SQLite]no such table: ranklist (1)";
    QTest::newRow("standard exception") << 2 << "bad thing.";
    QTest::newRow("wrapped: the innermost message") << 3 << "inner failure.";
    QTest::newRow("silent abort") << 4 << "";
}

void ToolkitTest::handlerFailureIsReportedAndLoopGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->setParent(&form);
    int calls = 0;
    button->setOnClick([&](TObject*) {
        ++calls;
        switch (kind) {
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
    auto* widget = static_cast<QPushButton*>(toolkit::testing::widget(*button));
    QList<ModalAnswerer::Box> boxes;
    for (int round = 1; round <= 2; ++round) {
        ModalAnswerer answerer;
        if (!shown.isEmpty())
            answerer.thenAcceptBox(&boxes);
        QTest::mouseClick(widget, Qt::LeftButton);
        QCOMPARE(calls, round); // the dispatch caught it: the next click still arrives
        QTest::qWait(20);
    }
    if (shown.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 2);
    for (const auto& box : boxes) {
        QCOMPARE(box.caption, q(Application->Title()));
        QCOMPARE(box.text, shown);
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
}

void ToolkitTest::lastResortReportsAndExitsWithOne()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--last-resort-child") });
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QStringList seen = QString::fromUtf8(child.readAllStandardOutput()).split(QChar(0));
    QCOMPARE(seen.value(0), QStringLiteral("Application Error"));
    const QRegularExpression text(QStringLiteral(
        "^Exception Exception in module toolkit_core at [0-9A-F]{8}\\.\r\nMethod NoSuchMethod not found\\.\r\n$"));
    QVERIFY2(text.match(seen.value(1)).hasMatch(), qPrintable(seen.value(1)));
    QCOMPARE(seen.value(2), QStringLiteral("critical"));
}

// The child: a program whose window cannot be created. It answers the last-resort box itself and
// writes what the box said to standard output.
static int lastResortChild()
{
    registerComponentClass(u"TProbe", [](TComponent* owner) { return new TProbe(owner); });
    TProbeForm::s_design = probeDesign(u"NoSuchMethod");
    return RunProgram([] {
        auto* answerer = new ModalAnswerer;
        answerer->then([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QByteArray out = box->windowTitle().toUtf8() + '\0' + box->text().toUtf8() + '\0'
                + (box->icon() == QMessageBox::Critical ? "critical" : "other");
            fwrite(out.data(), 1, static_cast<size_t>(out.size()), stdout);
            fflush(stdout);
            box->accept();
        });
        Application->Initialize();
        Application->CreateForm(g_probeForm);
        Application->Run();
    });
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--last-resort-child") == 0)
        return lastResortChild();
    TApplication application;
    ToolkitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolkit.moc"
