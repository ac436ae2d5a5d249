#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "probe.h"
#include "support/paint_counter.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/label.h"
#include "toolkit/login_dialog.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/timer.h"

using namespace toolkit::testing;

namespace {

// The style's word on icons for dialog buttons, as a desktop's style gives it.
class ButtonIconStyle final : public QProxyStyle
{
public:
    explicit ButtonIconStyle(bool icons)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
        , m_icons(icons)
    {
    }

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return m_icons ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    bool m_icons;
};

// An icon theme of the test's own, with or without the dialog buttons' icons.
void installIconTheme(const QTemporaryDir& dir, bool withButtonIcons)
{
    const QString theme = dir.filePath(QStringLiteral("testicons"));
    QDir().mkpath(theme + QStringLiteral("/16x16/actions"));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=testicons\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    for (const char* name : { "dialog-ok", "dialog-cancel", "document-open" })
        if (withButtonIcons || qstrcmp(name, "document-open") == 0)
            QVERIFY(picture.save(theme + QStringLiteral("/16x16/actions/") + QLatin1String(name) + ".png"));
    QIcon::setThemeSearchPaths({ dir.path() });
    QIcon::setThemeName(QStringLiteral("testicons"));
}

// "dialog-ok" for the theme's icon, "" for none, "other" for any other picture (Qt's own).
QString iconOf(const QPushButton* button)
{
    if (!button)
        return QStringLiteral("no button");
    if (button->icon().isNull())
        return QString();
    return button->icon().name().isEmpty() ? QStringLiteral("other") : button->icon().name();
}

} // namespace

// What only Qt can tell of the toolkit: repaints, a label's own size hint, a timer's remaining time,
// the login dialog's widgets, the dialog buttons' icons, and the last-resort box of a program whose
// window cannot be made.
class ToolkitQtTest : public QObject
{
    Q_OBJECT

private slots:
    void labelRepaintsOnlyOnChange();
    void firstTickComesOneIntervalLater();
    void timerKeepsRhythmWhenEnabledAgain();
    void loginDialogAsQtBuildsIt();
    void dialogButtonsShowTheDesktopsIcons_data();
    void dialogButtonsShowTheDesktopsIcons();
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

// What only the Qt dialog can tell: its labels' buddies (the access keys), the echo mode, the default
// button, the modality, the owner and the place.
void ToolkitQtTest::loginDialogAsQtBuildsIt()
{
    QStringList labels;
    QString ok;
    QString cancel;
    bool masked = false;
    bool applicationModal = false;
    bool parentless = false;
    int centreOffset = -1;
    ModalAnswerer answerer;
    answerer.then([&](Modal& login) {
        auto* dialog = static_cast<QDialog*>(qtModal(login));
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text()
                    + (label->buddy() ? QStringLiteral(" > ") + label->buddy()->objectName() : QString());
        const auto button = [dialog](const char* name) {
            const auto* b = dialog->findChild<QPushButton*>(QLatin1String(name));
            return b ? b->text() + (b->isDefault() ? QStringLiteral("/default") : QStringLiteral("/")) : QString();
        };
        ok = button("OKButton");
        cancel = button("CancelButton");
        const auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("Password"));
        masked = password && password->echoMode() == QLineEdit::Password;
        applicationModal = dialog->windowModality() == Qt::ApplicationModal;
        parentless = dialog->parentWidget() == nullptr;
        const QPoint offset = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        centreOffset = std::max(std::abs(offset.x()), std::abs(offset.y()));
        login.clickCancel();
    });
    std::u16string user = u"root";
    std::u16string password;
    QVERIFY(!LoginDialog(u"ADOConnection1", user, password));
    QVERIFY(answerer.done());
    labels.sort();
    QCOMPARE(labels,
        QStringList({ QStringLiteral("&Password: > Password"), QStringLiteral("&User Name: > UserName"),
            QStringLiteral("ADOConnection1"), QStringLiteral("Database:") }));
    QCOMPARE(ok, QStringLiteral("&OK/default"));
    QCOMPARE(cancel, QStringLiteral("Cancel/"));
    QVERIFY(masked);
    QVERIFY(applicationModal);
    QVERIFY(parentless);
    QVERIFY2(centreOffset >= 0 && centreOffset <= 1, qPrintable(QString::number(centreOffset)));
}

void ToolkitQtTest::dialogButtonsShowTheDesktopsIcons_data()
{
    QTest::addColumn<bool>("styleWantsIcons");
    QTest::addColumn<bool>("themeHasThem");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    // Qt's own fallback (a green arrow on OK) is what a desktop without such icons must not get.
    QTest::newRow("style wants icons, theme has none: no fallback") << true << false << ""
                                                                    << "";
    QTest::newRow("style wants icons, theme has them") << true << true << "dialog-ok"
                                                       << "dialog-cancel";
    QTest::newRow("style wants none, theme has them") << false << true << ""
                                                      << "";
}

void ToolkitQtTest::dialogButtonsShowTheDesktopsIcons()
{
    QFETCH(bool, styleWantsIcons);
    QFETCH(bool, themeHasThem);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    QTemporaryDir icons;
    installIconTheme(icons, themeHasThem);
    QApplication::setStyle(new ButtonIconStyle(styleWantsIcons));
    const auto restore = qScopeGuard([] {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QIcon::setThemeName(QString());
    });

    QStringList seen;
    ModalAnswerer answerer;
    answerer.then([&seen](Modal& box) {
        seen << iconOf(qtModal(box)->findChild<QPushButton*>());
        box.accept();
    });
    answerer.then([&seen](Modal& login) {
        const QWidget* dialog = qtModal(login);
        seen << iconOf(dialog->findChild<QPushButton*>(QStringLiteral("OKButton")))
             << iconOf(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")));
        login.clickCancel();
    });
    ShowMessage(u"path");
    std::u16string user = u"root";
    std::u16string password;
    QVERIFY(!LoginDialog(u"ADOConnection1", user, password));
    QVERIFY(answerer.done());
    QCOMPARE(seen, QStringList({ ok, ok, cancel }));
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
