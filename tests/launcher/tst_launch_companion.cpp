#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "support/child_processes.h"
#include "launcher/launcher.h"
#include "platform/linux/process_snapshot.h"
#include "platform/process_snapshot.h"
#include "platform/shell_open.h"

namespace {

// A descriptor left inheritable on purpose: the opener must not get it.
constexpr int kLeakedFd = 250;

// No child of ours is left, neither running nor a zombie.
bool hasNoChildren()
{
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

// A fake xdg-open on a private PATH writes one record per call: working directory, parent, session,
// argument count, the arguments, and whether it got the leaked descriptor.
class TestLaunchCompanion : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensShortcutWhenCompanionAbsent();
    void emptySnapshotOpensShortcut();
    void doesNotOpenWhileCompanionRuns();
    void shellOpenDefaultVerbs_data();
    void shellOpenDefaultVerbs();
    void shellOpenOtherVerbOpensNothing();
    void missingOpenerIsIgnored();
    void relativePathElementsAreSkipped_data();
    void relativePathElementsAreSkipped();

private:
    QStringList records() const;
    QStringList waitForOneRecord();
    void setPath(const QString& path);

    QTemporaryDir* m_dir = nullptr;
    QString m_work;
    QString m_oldCwd;
    QByteArray m_oldPath;
    ChildProcesses m_children;
};

void TestLaunchCompanion::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath("bin") && dir.mkpath("records") && dir.mkpath("empty") && dir.mkpath("work 工作"));
    QVERIFY(dir.mkpath("noexec"));

    const QString script = QStringLiteral(R"(#!/bin/sh
PATH=/usr/bin:/bin
rec=%1/call.$$
{
    pwd -P
    ps -o ppid= -o sid= -p $$
    echo $#
    for a in "$@"; do printf '[%s]\n' "$a"; done
    if [ -e /proc/$$/fd/%2 ]; then echo leaked; else echo clean; fi
} > "$rec.tmp" && mv "$rec.tmp" "$rec"
)")
                               .arg(dir.filePath("records"))
                               .arg(kLeakedFd);
    QFile opener(dir.filePath("bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(script.toUtf8());
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Not executable: the search must go past it as execvp does.
    QVERIFY(QFile::copy(dir.filePath("bin/xdg-open"), dir.filePath("noexec/xdg-open")));
    QVERIFY(QFile::setPermissions(dir.filePath("noexec/xdg-open"), QFile::ReadOwner | QFile::WriteOwner));

    m_work = QDir(dir.filePath("work 工作")).canonicalPath();
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work));
    m_oldPath = qgetenv("PATH");
    setPath(dir.filePath("empty") + ":" + dir.filePath("noexec") + ":" + dir.filePath("bin") + ":/usr/bin:/bin");

    const int fd = open("/dev/null", O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(dup2(fd, kLeakedFd), kLeakedFd);
    close(fd);
}

void TestLaunchCompanion::cleanup()
{
    close(kLeakedFd);
    m_children.stopAll();
    QDir::setCurrent(m_oldCwd);
    qputenv("PATH", m_oldPath);
    delete m_dir;
    m_dir = nullptr;
}

void TestLaunchCompanion::setPath(const QString& path)
{
    qputenv("PATH", QFile::encodeName(path));
}

QStringList TestLaunchCompanion::records() const
{
    QDir dir(QDir(m_dir->path()).filePath("records"));
    // A record still being written is call.PID.tmp: only the finished ones count.
    QStringList finished = dir.entryList({ "call.*" }, QDir::Files, QDir::Name);
    finished.removeIf([](const QString& name) { return name.endsWith(".tmp"); });
    return finished;
}

// The opener runs detached: its record appears some time after the call returns.
QStringList TestLaunchCompanion::waitForOneRecord()
{
    [&] { QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 20000); }();
    if (records().size() != 1)
        return {};
    QFile file(QDir(m_dir->path()).filePath("records/" + records().first()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestLaunchCompanion::opensShortcutWhenCompanionAbsent()
{
    QVERIFY2(!launcher::IsProcessRunning(launcher::kCompanionProcess), "a bs5_.exe process is running already");

    launcher::launchCompanion();
    QVERIFY(hasNoChildren());

    const QStringList record = waitForOneRecord();
    QCOMPARE(record.size(), 5);
    QCOMPARE(record[0], m_work);
    const QStringList parentAndSession = record[1].split(' ', Qt::SkipEmptyParts);
    QCOMPARE(parentAndSession.size(), 2);
    QVERIFY(parentAndSession[0].toInt() != getpid());
    QVERIFY(parentAndSession[1].toInt() != getsid(0));
    QCOMPARE(record[2], QStringLiteral("1"));
    QCOMPARE(record[3], QStringLiteral("[泡泡.lnk]"));
    QCOMPARE(record[4], QStringLiteral("clean"));
}

void TestLaunchCompanion::emptySnapshotOpensShortcut()
{
    const std::string missing = QFile::encodeName(QDir(m_dir->path()).filePath("no-proc")).toStdString();
    launcher::launchCompanion([&] { return platform::linux_::processEntryNames(missing); }, platform::shellOpen);

    const QStringList record = waitForOneRecord();
    QCOMPARE(record.value(2), QStringLiteral("1"));
    QCOMPARE(record.value(3), QStringLiteral("[泡泡.lnk]"));
}

void TestLaunchCompanion::doesNotOpenWhileCompanionRuns()
{
    const std::string dir = QFile::encodeName(m_dir->path()).toStdString();
    m_children.start(linkSleepAs(dir, "bs5_.exe"), dir + "/bs5_.exe");

    int opened = 0;
    launcher::launchCompanion(
        [] { return platform::processEntryNames(); }, [&](const std::u16string*, const std::u16string&) { ++opened; });
    QCOMPARE(opened, 0);

    // The real opener too; once the companion has gone, the next click is the only one that opens.
    launcher::launchCompanion();
    m_children.stopAll();
    m_children.start(linkSleepAs(dir, "wine64-preloader"), "C:\\Program Files\\BS5_.EXE");
    launcher::launchCompanion();
    m_children.stopAll();
    launcher::launchCompanion();
    const QStringList record = waitForOneRecord();
    QCOMPARE(record.value(3), QStringLiteral("[泡泡.lnk]"));
    QTest::qWait(200);
    QCOMPARE(records().size(), 1);
}

void TestLaunchCompanion::shellOpenDefaultVerbs_data()
{
    QTest::addColumn<bool>("nullVerb");
    QTest::addColumn<QString>("verb");
    QTest::newRow("null verb") << true << QString();
    QTest::newRow("open") << false << QStringLiteral("open");
    QTest::newRow("Open") << false << QStringLiteral("Open");
}

void TestLaunchCompanion::shellOpenDefaultVerbs()
{
    QFETCH(bool, nullVerb);
    QFETCH(QString, verb);
    const std::u16string verbText = verb.toStdU16String();

    platform::shellOpen(nullVerb ? nullptr : &verbText, u"记录.txt");
    QVERIFY(hasNoChildren());

    const QStringList record = waitForOneRecord();
    QCOMPARE(record.value(0), m_work);
    QCOMPARE(record.value(2), QStringLiteral("1"));
    QCOMPARE(record.value(3), QStringLiteral("[记录.txt]"));
}

void TestLaunchCompanion::shellOpenOtherVerbOpensNothing()
{
    const std::u16string print = u"print";
    platform::shellOpen(&print, u"记录.txt");
    // A default open after it is the only record: the opener runs once per call, in call order or not.
    platform::shellOpen(nullptr, u"after");
    QCOMPARE(waitForOneRecord().value(3), QStringLiteral("[after]"));
    QTest::qWait(200);
    QCOMPARE(records().size(), 1);
}

void TestLaunchCompanion::missingOpenerIsIgnored()
{
    setPath(QDir(m_dir->path()).filePath("empty") + ":" + QDir(m_dir->path()).filePath("noexec"));
    platform::shellOpen(nullptr, u"泡泡.lnk");
    QVERIFY(hasNoChildren());

    // Still working afterwards, and the opener in the current directory was never a candidate.
    QVERIFY(QFile::copy(QDir(m_dir->path()).filePath("bin/xdg-open"), m_work + "/xdg-open"));
    QVERIFY(QFile::setPermissions(m_work + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner));
    setPath(QDir(m_dir->path()).filePath("empty"));
    platform::shellOpen(nullptr, u"cwd");
    setPath(QDir(m_dir->path()).filePath("bin"));
    platform::shellOpen(nullptr, u"found");
    // A planted opener ran first, so its record is there by the time this one's is.
    QTRY_VERIFY_WITH_TIMEOUT(!records().isEmpty(), 20000);
    QTest::qWait(200);
    QCOMPARE(records().size(), 1);
    QCOMPARE(waitForOneRecord().value(3), QStringLiteral("[found]"));
}

void TestLaunchCompanion::relativePathElementsAreSkipped_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty PATH") << "";
    QTest::newRow("empty element first") << ":empty-abs";
    QTest::newRow("empty element last") << "empty-abs:";
    QTest::newRow("empty element between") << "empty-abs::empty-abs";
    QTest::newRow("dot") << ".";
    QTest::newRow("relative folder") << "rel";
    QTest::newRow("dot-slash folder") << "./rel";
}

void TestLaunchCompanion::relativePathElementsAreSkipped()
{
    QFETCH(QString, path);
    // Openers planted in the current folder and in a folder below it.
    QVERIFY(QDir(m_work).mkdir("rel"));
    for (const QString& planted : { m_work + "/xdg-open", m_work + "/rel/xdg-open" }) {
        QVERIFY(QFile::copy(QDir(m_dir->path()).filePath("bin/xdg-open"), planted));
        QVERIFY(QFile::setPermissions(planted, QFile::ReadOwner | QFile::ExeOwner));
    }
    setPath(QString(path).replace("empty-abs", QDir(m_dir->path()).filePath("empty")));
    platform::shellOpen(nullptr, u"planted");

    // The same folder named absolutely is searched.
    setPath(m_work + "/rel");
    platform::shellOpen(nullptr, u"found");
    // A planted opener ran first, so its record is there by the time this one's is.
    QTRY_VERIFY_WITH_TIMEOUT(!records().isEmpty(), 20000);
    QTest::qWait(200);
    QCOMPARE(records().size(), 1);
    QCOMPARE(waitForOneRecord().value(3), QStringLiteral("[found]"));
}

QTEST_APPLESS_MAIN(TestLaunchCompanion)
#include "tst_launch_companion.moc"
