#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "app/time.h"
#include "launcher/launcher.h"
#include "platform/linux/process_snapshot.h"
#include "platform/process_snapshot.h"
#include "platform/program_path.h"
#include "platform/file_calls.h"
#include "platform/text_file.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"
#include "staged.h"
#include "support/temp_data_source.h"

using toolkit::testing::BoxIcon;
using toolkit::testing::ModalKind;

namespace {

const QByteArray kPrefix = QString::fromUtf8("本次纪录耗时共：").toUtf8();

// One modal window the program showed: a login dialog (its user name) or a box.
struct Modal
{
    bool login = false;
    QString text;
    BoxIcon icon = BoxIcon::none;
};

// Answers up to count modal windows as a user would (OK to a login with an empty password, OK to a
// box), recording each. One more answer stands by, so a window too many is seen rather than waited on.
class Answers
{
public:
    explicit Answers(int count)
    {
        for (int i = 0; i <= count; ++i)
            m_answerer.then([this](toolkit::testing::Modal& modal) {
                if (modal.kind() == ModalKind::box) {
                    seen.append({ false, QString::fromStdU16String(modal.text()), modal.icon() });
                    modal.accept();
                } else if (modal.kind() == ModalKind::login) {
                    seen.append(
                        { true, QString::fromStdU16String(modal.fieldText(toolkit::testing::LoginField::userName)),
                            BoxIcon::none });
                    modal.clickOk();
                }
            });
    }
    QList<Modal> seen;

private:
    toolkit::testing::ModalAnswerer m_answerer;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<Modal> click(TButton* b, int expected)
{
    Answers answers(expected);
    toolkit::testing::click(*b);
    return answers.seen;
}

// B1, then the first tick: the clock shows a reading only once Timer1 ticked, 10 ms after the click at
// the soonest, and a save before that would log an empty one.
bool runClock()
{
    toolkit::testing::click(*Form1->B1);
    return QTest::qWaitFor([] { return Form1->L1->Caption().size() == 8; }, 5000);
}

// The password of each connect that reached the driver manager, from its trace; masked there, so
// only its length shows.
QList<int> tracedPasswordLengths(const QByteArray& trace)
{
    static const QRegularExpression authentication("\\tAuthentication = \\[\\**\\]\\[length = ([0-9]+)\\]");
    QList<int> lengths;
    for (const auto& match : authentication.globalMatch(QString::fromUtf8(trace)))
        lengths.append(match.captured(1).toInt());
    return lengths;
}

int gridRows()
{
    return toolkit::testing::shownRowCount(*Form1->DBGrid1);
}

// Each line the log holds, checked to be whole: the prefix, a reading, CR LF.
bool wholeLines(const QByteArray& log, int* count)
{
    *count = 0;
    for (qsizetype at = 0; at < log.size(); ++(*count)) {
        const qsizetype end = log.indexOf("\r\n", at);
        if (end < 0 || log.mid(at, kPrefix.size()) != kPrefix)
            return false;
        const QByteArray reading = log.mid(at + kPrefix.size(), end - at - kPrefix.size());
        if (reading.size() != 8 || reading[2] != ':' || reading[5] != ':')
            return false;
        at = end + 2;
    }
    return true;
}

QString logPath()
{
    return QString::fromStdU16String(platform::programPath().path).section('/', 0, -2) + QString::fromUtf8("/记录.txt");
}

QString programFolder()
{
    return QString::fromStdU16String(platform::programPath().path).section('/', 0, -2);
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A full disk's code from the write of the line, after a few of its bytes went down: a disk filling up.
namespace full {
size_t partial = 0;
const platform::FileCalls kCalls = [] {
    platform::FileCalls calls = platform::systemFileCalls();
    calls.append = [](platform::FileHandle file, const char* data, std::size_t size, std::size_t& written) {
        written = 0;
        if (partial == 0)
            return platform::IoResult { platform::kDiskFull };
        const platform::IoResult result
            = platform::systemFileCalls().append(file, data, std::min(size, partial), written);
        partial -= written;
        return result;
    };
    return calls;
}();
} // namespace full

} // namespace

class WindowFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settingFile_data();
    void settingFile();
    void storedPassword_data();
    void storedPassword();
    void programFolderReadOnlyMidSession_data();
    void programFolderReadOnlyMidSession();
    void fullDiskDuringSave();
    void databaseFileReadOnly_data();
    void databaseFileReadOnly();
    void companionCheckWithUnreadableProcessRoot_data();
    void companionCheckWithUnreadableProcessRoot();

private:
    // Starts the window as the program does, answering count modal windows; returns what came.
    QList<Modal> start(int count);
    QString traceFile() const { return m_drivers.filePath("trace.log"); }

    std::unique_ptr<TempDataSource> m_source;
    // unixODBC mangles a trace file path past about 60 characters: a short one, not under TMPDIR.
    QTemporaryDir m_drivers { "/tmp/faults-odbc-XXXXXX" };
};

void WindowFaultsTest::initTestCase()
{
    // The faults below rest on modes that root would pass by.
    QVERIFY2(::geteuid() != 0, "the staged test still runs as root");
    // The system's drivers, with a trace of what reaches them. The driver manager reads this once a
    // process, so it is in place before the first ODBC call.
    QFile system("/etc/odbcinst.ini");
    QVERIFY(system.open(QIODevice::ReadOnly));
    QFile ini(m_drivers.filePath("odbcinst.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[ODBC]\nTrace=Yes\nTraceFile=" + QFile::encodeName(traceFile()) + "\n\n" + system.readAll());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_drivers.path()));
}

void WindowFaultsTest::init()
{
    m_source = std::make_unique<TempDataSource>();
    m_source->execute(u"insert into ranklist(real_time) values('00:00:07')");
    Watch = {};
    QFile::remove(logPath());
}

void WindowFaultsTest::cleanup()
{
    platform::setFileCalls(nullptr);
    setMode(programFolder(), 0755);
    delete Form1;
    Form1 = nullptr;
    QFile::remove(logPath());
    setMode(m_source->path("ranklist.db"), 0644);
    m_source.reset();
}

QList<Modal> WindowFaultsTest::start(int count)
{
    Answers answers(count);
    Application->CreateForm(Form1);
    if (Form1) {
        Form1->Show();
        [] { QVERIFY(toolkit::testing::waitUntilShown(*Form1)); }();
    }
    return answers.seen;
}

void WindowFaultsTest::settingFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("user");    // the login's user name
    QTest::addColumn<QString>("problem"); // %1: the setting file's path

    const QByteArray good = "[database]\nConnectionString=\"Provider=MSDASQL.1;Password=;Persist Security "
                            "Info=True;User ID=root;Data Source=zuror8\"\n";
    // A file that cannot be taken leaves the design's string in force, and with it its user name.
    QTest::newRow("missing: the built-in default") << false << QByteArray() << 0600 << "root" << QString();
    QTest::newRow("unreadable") << true << good << 0 << "root"
                                << "The setting file %1 cannot be read: Permission denied.";
    // Ends in ")", which comes before "." in code order: no "." is added.
    QTest::newRow("unbalanced quotes") << true << QByteArray("[database]\nConnectionString=\"Data Source=zuror8\n")
                                       << 0600 << "root"
                                       << "The setting file %1 has unbalanced quotes in ConnectionString (line 2)";
    QTest::newRow("not UTF-8") << true << QByteArray("[database]\nConnectionString=\"Data Source=\xff\"\n") << 0600
                               << "root"
                               << "The setting file %1 is not UTF-8 text.";
    QTest::newRow("no Data Source") << true
                                    << QByteArray(
                                           "[database]\nConnectionString=\"Provider=MSDASQL.1;User ID=alice;\"\n")
                                    << 0600 << "alice"
                                    << "The connection setting in %1 names no Data Source.";
    QTest::newRow("another provider")
        << true << QByteArray("[database]\nConnectionString=\"Provider=SQLOLEDB.1;Data Source=zuror8\"\n") << 0600 << ""
        << "The connection setting in %1 names the provider SQLOLEDB.1; only MSDASQL.1 (ODBC) is supported.";
}

void WindowFaultsTest::settingFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, user);
    QFETCH(QString, problem);
    const QString path = m_source->path("config/stopwatch/stopwatch.ini");
    if (present) {
        QVERIFY(QDir().mkpath(m_source->path("config/stopwatch")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(setMode(path, static_cast<mode_t>(mode)));
    }

    if (problem.isEmpty()) {
        const QList<Modal> seen = start(1);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].login);
        QCOMPARE(seen[0].text, user);
        QCOMPARE(gridRows(), 1);
        QVERIFY(toolkit::testing::shownOnTop(*Form1));
        return;
    }

    // Every attempt of the start asks for the login, then names the problem; the window still opens.
    const QString expected = problem.arg(path);
    const QList<Modal> seen = start(6);
    QCOMPARE(seen.size(), 6);
    for (int i = 0; i < 6; i += 2) {
        QVERIFY(seen[i].login);
        QCOMPARE(seen[i].text, user);
        QVERIFY(!seen[i + 1].login);
        QCOMPARE(seen[i + 1].text, expected);
        QVERIFY(seen[i + 1].icon == BoxIcon::error);
    }
    QVERIFY(Form1);
    QCOMPARE(gridRows(), 0);
    QVERIFY(!toolkit::testing::shownOnTop(*Form1));

    // The window goes on: the clock runs, and a recording meets the same problem and adds nothing.
    toolkit::testing::click(*Form1->B1);
    QTRY_VERIFY(!Form1->L1->Caption().empty());
    const QList<Modal> record = click(Form1->B6, 2);
    QCOMPARE(record.size(), 2);
    QVERIFY(record[0].login);
    QCOMPARE(record[1].text, expected);
    QCOMPARE(m_source->rows().rowCount(), std::size_t(1));
}

void WindowFaultsTest::storedPassword_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("used"); // the length of the password that reached the driver
    // Only a file no one else can read may supply the password; the login's empty one stands otherwise.
    QTest::newRow("0644: others can read it") << 0644 << 0;
    QTest::newRow("0600: only the user can") << 0600 << 16;
}

void WindowFaultsTest::storedPassword()
{
    QFETCH(int, mode);
    QFETCH(int, used);
    m_source->writeSetting("Provider=MSDASQL.1;Password=Stored-Secret-42;User ID=root;Data Source=zuror8");
    QVERIFY(setMode(m_source->path("config/stopwatch/stopwatch.ini"), static_cast<mode_t>(mode)));
    const QByteArray before = readAll(traceFile());

    // The user clicks OK with the password box as it comes: empty.
    const QList<Modal> seen = start(1);
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].login);
    QCOMPARE(seen[0].text, QStringLiteral("root"));
    QCOMPARE(gridRows(), 1);
    const QByteArray trace = readAll(traceFile());
    QVERIFY(trace.startsWith(before));
    QCOMPARE(tracedPasswordLengths(trace.mid(before.size())), QList<int> { used });
}

void WindowFaultsTest::programFolderReadOnlyMidSession_data()
{
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<bool>("logReadOnly");
    QTest::addColumn<bool>("denied");
    // Appending changes no entry of the folder: an existing log still takes lines.
    QTest::newRow("log there") << true << false << false;
    QTest::newRow("no log yet") << false << false << true;
    QTest::newRow("log read-only as well") << true << true << true;
}

void WindowFaultsTest::programFolderReadOnlyMidSession()
{
    QFETCH(bool, savedBefore);
    QFETCH(bool, logReadOnly);
    QFETCH(bool, denied);
    const QString program = QString::fromStdU16String(platform::programPath().path);
    QVERIFY(program.contains(QString::fromUtf8("/program 程序/")));
    QCOMPARE(start(1).size(), 1);
    QVERIFY(runClock());
    QVERIFY(Form1->Timer1->Enabled());

    int lines = 0;
    if (savedBefore) {
        const QList<Modal> first = click(Form1->B4, 2);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].text, program);
        QCOMPARE(first[1].text, program);
        QVERIFY(wholeLines(readAll(logPath()), &lines));
        QCOMPARE(lines, 1);
    }
    const QByteArray before = readAll(logPath());
    QVERIFY(setMode(programFolder(), 0555));
    if (logReadOnly)
        QVERIFY(setMode(logPath(), 0444));

    const QList<Modal> seen = click(Form1->B4, 2);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].text, program);
    if (denied) {
        // The error box takes the second path box's place.
        QCOMPARE(seen[1].text, QStringLiteral("File access denied."));
        QVERIFY(seen[1].icon == BoxIcon::error);
        QCOMPARE(readAll(logPath()), before);
        QCOMPARE(QFile::exists(logPath()), savedBefore);
    } else {
        QCOMPARE(seen[1].text, program);
        QVERIFY(seen[1].icon == BoxIcon::none);
        QVERIFY(readAll(logPath()).startsWith(before));
        QVERIFY(wholeLines(readAll(logPath()), &lines));
        QCOMPARE(lines, 2);
    }

    // Writable again, the next save goes on after the last whole line.
    QVERIFY(setMode(programFolder(), 0755));
    if (logReadOnly)
        QVERIFY(setMode(logPath(), 0644));
    QCOMPARE(click(Form1->B4, 2).size(), 2);
    QVERIFY(readAll(logPath()).startsWith(before));
    QVERIFY(wholeLines(readAll(logPath()), &lines));
    QCOMPARE(lines, denied ? int(savedBefore) + 1 : 3);
    QVERIFY(Form1->Timer1->Enabled());
}

void WindowFaultsTest::fullDiskDuringSave()
{
    QCOMPARE(start(1).size(), 1);
    QVERIFY(runClock());
    QCOMPARE(click(Form1->B4, 2).size(), 2);
    const QByteArray before = readAll(logPath());

    full::partial = 10;
    platform::setFileCalls(&full::kCalls);
    const QList<Modal> seen = click(Form1->B4, 2);
    platform::setFileCalls(nullptr);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].text, QStringLiteral("I/O error 112."));
    QVERIFY(seen[1].icon == BoxIcon::error);
    // The ten bytes that went down are taken back.
    QCOMPARE(readAll(logPath()), before);

    QCOMPARE(click(Form1->B4, 2).size(), 2);
    int lines = 0;
    QVERIFY(wholeLines(readAll(logPath()), &lines));
    QCOMPARE(lines, 2);
    QVERIFY(readAll(logPath()).startsWith(before));
}

void WindowFaultsTest::databaseFileReadOnly_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("read-only before the start") << true;
    QTest::newRow("made read-only mid-session") << false;
}

void WindowFaultsTest::databaseFileReadOnly()
{
    QFETCH(bool, beforeStart);
    const QString db = m_source->path("ranklist.db");
    if (beforeStart)
        QVERIFY(setMode(db, 0444));
    // Reading a read-only database works: one login, no box, the row in the grid.
    const QList<Modal> started = start(1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(gridRows(), 1);
    if (!beforeStart)
        QVERIFY(setMode(db, 0444));

    const QList<Modal> seen = click(Form1->B6, 1);
    if (beforeStart) {
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].icon == BoxIcon::error);
        QVERIFY2(seen[0].text.contains("readonly database"), qPrintable(seen[0].text));
        QCOMPARE(m_source->rows().rowCount(), std::size_t(1));
    } else {
        // The connection opened the file for writing before its mode changed, and keeps that.
        QCOMPARE(seen.size(), 0);
        QCOMPARE(m_source->rows().rowCount(), std::size_t(2));
    }
    QCOMPARE(gridRows(), 0);
    QCOMPARE(QString::fromStdU16String(m_source->rows().cell(0, 2)), QStringLiteral("00:00:07"));
}

void WindowFaultsTest::companionCheckWithUnreadableProcessRoot_data()
{
    QTest::addColumn<bool>("rootUnreadable");
    QTest::newRow("root may not be read") << true;
    QTest::newRow("process folders may not be read") << false;
}

void WindowFaultsTest::companionCheckWithUnreadableProcessRoot()
{
    QFETCH(bool, rootUnreadable);
    // A process root holding a running companion, which the check cannot see.
    const QString root = m_source->path("proc");
    QVERIFY(QDir().mkpath(root + "/4242"));
    QFile cmdline(root + "/4242/cmdline");
    QVERIFY(cmdline.open(QIODevice::WriteOnly));
    cmdline.write(QByteArray("/opt/bs5_.exe\0", 14));
    cmdline.close();
    const std::string native = QFile::encodeName(root).toStdString();
    QVERIFY(launcher::IsProcessRunning(
        launcher::kCompanionProcess, [&] { return platform::linux_::processEntryNames(native); }));
    QVERIFY(setMode(rootUnreadable ? root : root + "/4242", 0));

    QStringList opened;
    // A box would come inside the call: one standing by records it instead of leaving it open.
    std::vector<toolkit::testing::ModalAnswerer::Box> boxes;
    toolkit::testing::ModalAnswerer watch;
    watch.thenAcceptBox(&boxes);
    launcher::launchCompanion([&] { return platform::linux_::processEntryNames(native); },
        [&](const std::u16string* verb, const std::u16string& file) {
            opened << (verb ? QString::fromStdU16String(*verb) : QStringLiteral("(default)")) + " "
                    + QString::fromStdU16String(file);
        });
    QVERIFY(setMode(rootUnreadable ? root : root + "/4242", 0755));
    QCOMPARE(opened, QStringList { QString::fromUtf8("(default) 泡泡.lnk") });
    QVERIFY(boxes.empty());
}

int main(int argc, char** argv)
{
    if (!faults::isStaged())
        return faults::runStaged(argc, argv);
    TApplication application;
    WindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_faults.moc"
