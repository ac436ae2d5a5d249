#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/time.h"
#include "support/main_window.h"
#include "support/reachable_temp.h"
#include "platform/code_page.h"
#include "platform/tick_count.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

// The log is written beside the running program, so every save runs in a copy of this executable
// placed in a folder of the test's own. The copy finds its part by these variables.
namespace {

// The path the copy was placed at: what its boxes must show.
constexpr char kProgramVariable[] = "APP_HANDLERS_PROGRAM";
// The bytes, in hex, each log line must start with in the copy's locale.
constexpr char kPrefixVariable[] = "APP_HANDLERS_LINE_PREFIX";

// The copy's name gives the application's Title, the caption of every box.
constexpr char kProgramName[] = "StopWatch.bin";
const QString kTitle = QStringLiteral("Stopwatch");
const QString kLogName = QStringLiteral("记录.txt");
const QByteArray kUtf8Prefix = QStringLiteral("本次纪录耗时共：").toUtf8();

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 0;
    std::uint32_t tickCount() override { return now; }
};

// The template of the test's folder, or one that cannot be made, with the reason in why.
QString rootTemplate(QString& why)
{
    try {
        return QString::fromStdString(testsupport::reachableTempFolder().string()) + "/app-handlers-save-XXXXXX";
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
        return "/nonexistent/app-handlers-save-XXXXXX";
    }
}

ModalAnswerer::Box recordAndAccept(Modal& modal)
{
    if (modal.kind() != ModalKind::box) {
        modal.close();
        return { u"not a message box", modal.caption(), BoxIcon::other };
    }
    const ModalAnswerer::Box seen { modal.caption(), modal.text(), modal.icon(), modal.onTop() };
    modal.accept();
    return seen;
}

bool timer1Runs()
{
    return nativeTimerRunning(*Form1->Timer1);
}

} // namespace

// The part run by the placed copy: the real window, real clicks, the log beside the copy.
class SaveInProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveTwice();
    void saveWhileStopped();
    void saveFails();
    void cleanupTestCase();

private:
    QByteArray lineFor(const QByteArray& reading) const { return m_prefix + reading + "\r\n"; }

    MainWindow m_window;
    QString m_program;
    QString m_log;
    QByteArray m_prefix;
};

void SaveInProgramFolder::initTestCase()
{
    m_program = qEnvironmentVariable(kProgramVariable);
    m_log = QFileInfo(m_program).path() + "/" + kLogName;
    m_prefix = QByteArray::fromHex(qgetenv(kPrefixVariable));
    QVERIFY(m_window.open());
}

void SaveInProgramFolder::cleanupTestCase()
{
    platform::setTickSource(nullptr);
    m_window.close();
}

void SaveInProgramFolder::saveTwice()
{
    QVERIFY(!QFileInfo::exists(m_log));
    FakeTicks ticks;
    platform::setTickSource(&ticks);
    ticks.now = 1000;
    click(*Form1->B1);
    ticks.now = 1000 + 5000;
    QTRY_COMPARE(MainWindow::reading(), QStringLiteral("00:00:05"));

    // The clock goes on while the first box is open; the line must carry the reading of its closing.
    Boxes seen;
    bool logExistedAtFirstBox = true;
    QString readingAtFirstBoxClose;
    QByteArray logAtSecondBox;
    {
        // Its spare answer records a third box; it must not outlive this click.
        ModalAnswerer answerer;
        answerer.then([&](Modal& modal) {
            logExistedAtFirstBox = QFileInfo::exists(m_log);
            ticks.now = 1000 + 62000;
            // Waited for, not asserted here: the box must be closed whatever comes.
            (void)QTest::qWaitFor([] { return MainWindow::reading() == QStringLiteral("00:01:02"); }, 5000);
            readingAtFirstBoxClose = MainWindow::reading();
            seen.push_back(recordAndAccept(modal));
        });
        answerer.then([&](Modal& modal) {
            logAtSecondBox = readBytes(m_log);
            seen.push_back(recordAndAccept(modal));
        });
        answerer.thenAcceptBox(&seen);
        click(*Form1->B4);
    }
    QCOMPARE(seen.size(), 2);
    for (const ModalAnswerer::Box& box : seen) {
        QCOMPARE(q(box.text), m_program);
        QCOMPARE(q(box.caption), kTitle);
        QVERIFY(box.icon == BoxIcon::none);
    }
    QVERIFY(!logExistedAtFirstBox);
    QCOMPARE(readingAtFirstBoxClose, QStringLiteral("00:01:02"));
    QCOMPARE(logAtSecondBox, lineFor("00:01:02"));
    QCOMPARE(readBytes(m_log), lineFor("00:01:02"));

    ticks.now = 1000 + 3600000;
    QTRY_COMPARE(MainWindow::reading(), QStringLiteral("01:00:00"));
    const Boxes second = clickAnsweringBoxes(Form1->B4, 2);
    QCOMPARE(second.size(), 2);
    QCOMPARE(q(second[1].text), m_program);
    QCOMPARE(readBytes(m_log), lineFor("00:01:02") + lineFor("01:00:00"));

    // The save leaves the run going.
    QVERIFY(timer1Runs());
    QVERIFY(!MainWindow::enabled(Form1->B1));
    QCOMPARE(MainWindow::title(), QStringLiteral("Form1"));
    platform::setTickSource(nullptr);
}

void SaveInProgramFolder::saveWhileStopped()
{
    // Each stop of the clock in turn, reached by real clicks; the running state between them is
    // the control: there a click on 保存 does save.
    const auto expectNothing = [this](const char* state) {
        QVERIFY2(!timer1Runs(), state);
        const QString title = MainWindow::title();
        const QString b2 = MainWindow::text(Form1->B2);
        const QString b3 = MainWindow::text(Form1->B3);
        QVERIFY2(clickAnsweringBoxes(Form1->B4, 0).empty(), state);
        QVERIFY2(!QFileInfo::exists(m_log), state);
        QCOMPARE(MainWindow::title(), title);
        QCOMPARE(MainWindow::text(Form1->B2), b2);
        QCOMPARE(MainWindow::text(Form1->B3), b3);
    };
    QVERIFY(!QFileInfo::exists(m_log));

    expectNothing("before a run");
    click(*Form1->B1);
    click(*Form1->B2);
    expectNothing("paused");
    click(*Form1->B2);
    click(*Form1->B3);
    expectNothing("ended");
    click(*Form1->B3);
    expectNothing("cleared");

    // An existing log is not touched either: same bytes, same modification time.
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("earlier\r\n");
    log.close();
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-1);
    QVERIFY(log.open(QIODevice::ReadWrite) && log.setFileTime(earlier, QFileDevice::FileModificationTime));
    log.close();
    QVERIFY(clickAnsweringBoxes(Form1->B4, 0).empty());
    QCOMPARE(readBytes(m_log), QByteArray("earlier\r\n"));
    QCOMPARE(QFileInfo(m_log).lastModified(), earlier);

    click(*Form1->B1);
    QCOMPARE(clickAnsweringBoxes(Form1->B4, 2).size(), 2);
    QCOMPARE(readBytes(m_log).left(9), QByteArray("earlier\r\n"));
    QVERIFY(readBytes(m_log).size() > 9 + m_prefix.size());
    QVERIFY(QFile::remove(m_log));
}

void SaveInProgramFolder::saveFails()
{
    click(*Form1->B1);
    QVERIFY(timer1Runs());
    const Boxes seen = clickAnsweringBoxes(Form1->B4, 2);

    // The path box, then the error box; the second path box never comes.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(q(seen[0].text), m_program);
    QVERIFY(seen[0].icon == BoxIcon::none);
    QCOMPARE(q(seen[1].text), QStringLiteral("File access denied."));
    QCOMPARE(q(seen[1].caption), kTitle);
    QVERIFY(seen[1].icon == BoxIcon::error);
    QVERIFY(timer1Runs());
}

// The part run by ctest: places copies, runs them, and looks at what they left in their folder.
class SaveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savesAppendLinesBesideTheProgram_data();
    void savesAppendLinesBesideTheProgram();
    void saveDoesNothingWhileStopped();
    void failedSaveShowsErrorAfterFirstBox_data();
    void failedSaveShowsErrorAfterFirstBox();

private:
    struct Run
    {
        QStringList environment;
        bool asNobody = false;
    };

    QString placeProgram(const QString& folder);
    // Runs function in the copy at program; true when it ran and passed.
    bool runPlaced(const QString& program, const QString& function, const Run& run);
    QString ownedByNobody(const QString& name);

    // Copies run as nobody there: below a temp folder that nobody can reach.
    QString m_noRoot;
    QTemporaryDir m_root { rootTemplate(m_noRoot) };
    QString m_gbkLocales;
    std::optional<uid_t> m_nobody;
    gid_t m_noGroup = 0;
};

void SaveTest::initTestCase()
{
    QVERIFY2(m_root.isValid(), qPrintable(m_noRoot.isEmpty() ? m_root.errorString() : m_noRoot));
    // An unprivileged copy must reach its folder.
    QVERIFY(::chmod(QFile::encodeName(m_root.path()).constData(), 0755) == 0);

    QProcess localedef;
    m_gbkLocales = m_root.filePath("locales");
    QVERIFY(QDir().mkpath(m_gbkLocales));
    localedef.start("localedef", { "-i", "zh_CN", "-f", "GBK", m_gbkLocales + "/zh_CN.GBK" });
    if (!localedef.waitForFinished(120000) || localedef.exitStatus() != QProcess::NormalExit
        || localedef.exitCode() != 0)
        m_gbkLocales.clear();

    if (const passwd* nobody = ::getpwnam("nobody")) {
        m_nobody = nobody->pw_uid;
        const group* noGroup = ::getgrnam("nogroup");
        m_noGroup = noGroup ? noGroup->gr_gid : nobody->pw_gid;
    }
}

QString SaveTest::placeProgram(const QString& folder)
{
    const QString program = folder + "/" + kProgramName;
    if (!QDir().mkpath(folder) || !QFile::copy(QCoreApplication::applicationFilePath(), program))
        return {};
    QFile::setPermissions(program,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
    return program;
}

QString SaveTest::ownedByNobody(const QString& name)
{
    const QString dir = m_root.filePath(name);
    QDir().mkpath(dir);
    if (::chown(QFile::encodeName(dir).constData(), *m_nobody, m_noGroup) != 0
        || ::chmod(QFile::encodeName(dir).constData(), 0700) != 0)
        return {};
    return dir;
}

bool SaveTest::runPlaced(const QString& program, const QString& function, const Run& run)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inserted, not appended: a variable the test runs with (LC_ALL) must be replaced.
    const auto set = [&environment](const QString& assignment) {
        const qsizetype equals = assignment.indexOf('=');
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    };
    set(QStringLiteral("%1=%2").arg(kProgramVariable, program));
    for (const QString& assignment : run.environment)
        set(assignment);
    if (run.asNobody) {
        const QString home = ownedByNobody("nobody-home");
        const QString runtime = ownedByNobody("nobody-runtime");
        const QString temp = ownedByNobody("nobody-tmp");
        if (home.isEmpty() || runtime.isEmpty() || temp.isEmpty())
            return false;
        for (const QString& assignment :
            { "HOME=" + home, "XDG_CACHE_HOME=" + home + "/.cache", "XDG_RUNTIME_DIR=" + runtime, "TMPDIR=" + temp })
            set(assignment);
        const uid_t uid = *m_nobody;
        const gid_t gid = m_noGroup;
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
        });
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, { function });
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    const bool passed = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && output.contains("PASS   : SaveInProgramFolder::" + function + "()")
        && output.contains(QStringLiteral(" 0 failed, 0 skipped"));
    if (!passed)
        qWarning().noquote() << "the placed copy's run of" << function << "failed:\n" << output;
    return passed;
}

void SaveTest::savesAppendLinesBesideTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("UTF-8 locale, folder with CJK and a space") << "程序 folder"
                                                               << "C.UTF-8" << kUtf8Prefix;
    QTest::newRow("GBK locale") << "gbk"
                                << "zh_CN.GBK" << QByteArray::fromHex("b1beb4cebccdc2bcbac4cab1b9b2a3ba");
}

void SaveTest::savesAppendLinesBesideTheProgram()
{
    QFETCH(QString, folder);
    QFETCH(QString, locale);
    QFETCH(QByteArray, prefix);
    Run run;
    run.environment << "LC_ALL=" + locale
                    << QStringLiteral("%1=%2").arg(kPrefixVariable, QString::fromLatin1(prefix.toHex()));
    if (locale.contains("GBK")) {
        if (m_gbkLocales.isEmpty())
            QSKIP("localedef cannot build zh_CN.GBK here");
        run.environment << "LOCPATH=" + m_gbkLocales;
    }
    const QString program = placeProgram(m_root.filePath(folder));
    QVERIFY(!program.isEmpty());
    QVERIFY(runPlaced(program, "saveTwice", run));

    // Looked at again from outside: the two lines and nothing else beside the program.
    QCOMPARE(readBytes(m_root.filePath(folder + "/" + kLogName)), prefix + "00:01:02\r\n" + prefix + "01:00:00\r\n");
    QCOMPARE(QDir(m_root.filePath(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ kProgramName, kLogName }));
}

void SaveTest::saveDoesNothingWhileStopped()
{
    Run run;
    run.environment << QStringLiteral("%1=%2").arg(kPrefixVariable, QString::fromLatin1(kUtf8Prefix.toHex()));
    const QString program = placeProgram(m_root.filePath("stopped"));
    QVERIFY(!program.isEmpty());
    QVERIFY(runPlaced(program, "saveWhileStopped", run));
    QCOMPARE(QDir(m_root.filePath("stopped")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ kProgramName }));
}

void SaveTest::failedSaveShowsErrorAfterFirstBox_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QByteArray>("existingLog");
    QTest::newRow("folder may not be written") << 0555 << QByteArray();
    QTest::newRow("log may not be written") << 0777 << QByteArray("earlier\r\n");
}

void SaveTest::failedSaveShowsErrorAfterFirstBox()
{
    QFETCH(int, folderMode);
    QFETCH(QByteArray, existingLog);
    const QString dir = m_root.filePath(QTest::currentDataTag());
    const QString log = dir + "/" + kLogName;
    const QString program = placeProgram(dir);
    QVERIFY(!program.isEmpty());
    if (!existingLog.isEmpty()) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(existingLog) == existingLog.size());
        file.close();
        QVERIFY(::chmod(QFile::encodeName(log).constData(), 0444) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), static_cast<mode_t>(folderMode)) == 0);

    Run run;
    // Root passes every mode check: the copy drops to nobody.
    run.asNobody = ::geteuid() == 0;
    if (run.asNobody && !m_nobody)
        QSKIP("no user nobody to drop to");
    const bool passed = runPlaced(program, "saveFails", run);
    // Writable again, or the temporary folder could not be removed by a test run without root.
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    QVERIFY(passed);

    QStringList files { kProgramName };
    if (!existingLog.isEmpty())
        files << kLogName;
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    QCOMPARE(readBytes(log), existingLog);
}

int main(int argc, char** argv)
{
    // As the program does, before the application object: the log's code page is the locale's.
    platform::captureAnsiCodePage();
    TApplication application;
    if (qEnvironmentVariableIsSet(kProgramVariable)) {
        SaveInProgramFolder test;
        return QTest::qExec(&test, argc, argv);
    }
    SaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save.moc"
