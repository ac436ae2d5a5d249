#include <algorithm>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/child_processes.h"
#include "launcher/launcher.h"
#include "platform/linux/process_snapshot.h"
#include "platform/process_snapshot.h"
#include "platform/utf.h"

namespace {

bool contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A name no other process on the machine bears, so its absence can be asserted.
std::string uniqueName(const char* stem)
{
    return std::string(stem) + "-" + std::to_string(getpid()) + ".exe";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestProcessSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryNameOfRealProcess_data();
    void entryNameOfRealProcess();
    void companionSeenAndGone();
    void childListedAsSoonAsStarted();
    void zombieIsNotListed();
    void entriesOfFakeRoot();
    void unreadableRootGivesEmptyList_data();
    void unreadableRootGivesEmptyList();

private:
    QTemporaryDir* m_dir = nullptr;
    ChildProcesses m_children;
};

void TestProcessSnapshot::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestProcessSnapshot::cleanup()
{
    m_children.stopAll();
    delete m_dir;
    m_dir = nullptr;
}

void TestProcessSnapshot::entryNameOfRealProcess_data()
{
    QTest::addColumn<QByteArray>("linkName");
    QTest::addColumn<QByteArray>("argv0"); // "@" stands for the link's own path
    QTest::addColumn<QString>("entryName");

    // Names of this run only, so that another process cannot make a row pass.
    const QByteArray bs5 = QByteArray::fromStdString(uniqueName("b"));
    const QString bs5Name = QString::fromLatin1(bs5);
    QTest::newRow("run by its path") << bs5 << QByteArray("@") << bs5Name;
    QTest::newRow("Windows path from a compatibility layer")
        << QByteArray("wine-preloader") << QByteArray("C:\\Games\\bs5_.exe") << QStringLiteral("C:\\Games\\bs5_.exe");
    QTest::newRow("empty argv[0] falls back to comm") << bs5 << QByteArray() << bs5Name;
    QTest::newRow("argv[0] ending in a slash falls back to comm") << bs5 << QByteArray("/opt/x/") << bs5Name;
    QTest::newRow("comm is cut to 15 bytes")
        << QByteArray("companion-long-name.exe") << QByteArray() << QStringLiteral("companion-long-");
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << bs5 << QByteArray("/opt/" + bs5 + "\xff\xfe") << bs5Name + QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("UTF-8 name") << bs5 << QByteArray("/opt/泡泡/泡泡" + bs5) << QStringLiteral("泡泡") + bs5Name;
    QTest::newRow("leaf taken before the cap") << bs5 << QByteArray("/" + QByteArray(300, 'd') + "/" + bs5) << bs5Name;
    QTest::newRow("over-long name cut to 260 units") << bs5 << QByteArray(300, 'n') << QString(260, QLatin1Char('n'));
    // 3 bytes but 1 code unit each: the cap counts UTF-16 units, not bytes.
    QTest::newRow("over-long CJK name cut to 260 units")
        << bs5 << QString(300, QChar(u'泡')).toUtf8() << QString(260, QChar(u'泡'));
}

void TestProcessSnapshot::entryNameOfRealProcess()
{
    QFETCH(QByteArray, linkName);
    QFETCH(QByteArray, argv0);
    QFETCH(QString, entryName);

    const std::string link = linkSleepAs(QFile::encodeName(m_dir->path()).toStdString(), linkName.toStdString());
    m_children.start(link, argv0 == "@" ? link : argv0.toStdString());

    const std::vector<std::u16string> names = platform::processEntryNames();
    QVERIFY2(contains(names, entryName.toStdU16String()), qPrintable(entryName.left(40)));
    for (const std::u16string& name : names)
        QVERIFY(name.size() <= platform::kProcessNameLimit);
}

void TestProcessSnapshot::companionSeenAndGone()
{
    const std::string dir = QFile::encodeName(m_dir->path()).toStdString();
    const std::u16string own = platform::toUtf16(uniqueName("bs5"));
    QVERIFY(!launcher::IsProcessRunning(own));

    // A native program under its own name, and a Windows one whose argv[0] is a Windows path.
    const std::string link = linkSleepAs(dir, uniqueName("bs5"));
    m_children.start(link, link);
    QVERIFY(launcher::IsProcessRunning(own));
    QVERIFY(launcher::IsProcessRunning(u"BS5-" + platform::toUtf16(std::to_string(getpid())) + u".EXE"));
    m_children.stopAll();
    QVERIFY(!launcher::IsProcessRunning(own));

    m_children.start(linkSleepAs(dir, "wine64"), "C:\\Games\\" + uniqueName("bs5"));
    QVERIFY(launcher::IsProcessRunning(own));
    m_children.stopAll();
    QVERIFY(!launcher::IsProcessRunning(own));

    m_children.start(linkSleepAs(dir, "bs5_.exe"), "bs5_.exe");
    QVERIFY(launcher::IsProcessRunning(launcher::kCompanionProcess));
}

// Known by its argv[0] alone: right after the spawn the kernel may not have filled in the command line
// yet, and a check made at once would pass or fail by luck unless the fixture waits for it.
void TestProcessSnapshot::childListedAsSoonAsStarted()
{
    const std::string link = linkSleepAs(QFile::encodeName(m_dir->path()).toStdString(), "wine64");
    for (int i = 0; i < 30; ++i) {
        const std::string name = "C:\\Games\\" + uniqueName(("c" + std::to_string(i)).c_str());
        const pid_t pid = m_children.start(link, name);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QCOMPARE(cmdline.readAll(), QByteArray::fromStdString(name + '\0' + "600" + '\0'));
        QVERIFY2(contains(platform::processEntryNames(), platform::toUtf16(name)), name.c_str());
        m_children.stopAll();
    }
}

void TestProcessSnapshot::zombieIsNotListed()
{
    const std::string link = linkSleepAs(QFile::encodeName(m_dir->path()).toStdString(), uniqueName("z"));
    const pid_t pid = m_children.start(link, link);
    const std::u16string own = platform::toUtf16(uniqueName("z"));
    QVERIFY(launcher::IsProcessRunning(own));
    m_children.killLeavingZombie(pid);
    QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    QVERIFY(!launcher::IsProcessRunning(own));
}

void TestProcessSnapshot::entriesOfFakeRoot()
{
    const QDir root(m_dir->path());
    const auto process
        = [&](const QString& pid, const QByteArray& cmdline, const QByteArray& stat, const QByteArray& comm) {
              QVERIFY(root.mkdir(pid));
              if (!cmdline.isNull())
                  writeFile(root.filePath(pid + "/cmdline"), cmdline);
              if (!stat.isNull())
                  writeFile(root.filePath(pid + "/stat"), stat);
              if (!comm.isNull())
                  writeFile(root.filePath(pid + "/comm"), comm);
          };
    process("10", QByteArray("/usr/bin/app\0--flag\0", 20), "10 (app) S 1", "app\n");
    process("20", QByteArray(""), "20 (kthreadd) S 0", "kthreadd\n");
    process("30", QByteArray(""), "30 (gone) Z 1", "gone\n");
    // The short name may hold ") Z": the state is the letter after the last ")".
    process("40", QByteArray(""), "40 (odd) Z) S 1", "odd) Z\n");
    process("50", QByteArray(), QByteArray(), QByteArray()); // vanished between the listing and the read
    process("60", QByteArray("C:\\Games\\bs5_.exe\0", 18), QByteArray(), QByteArray());
    process("self", QByteArray("self\0", 5), "1 (self) S 0", "self\n");
    process("7a", QByteArray("7a\0", 3), "1 (7a) S 0", "7a\n");
    writeFile(root.filePath("uptime"), "1.0 1.0\n");

    std::vector<std::u16string> names
        = platform::linux_::processEntryNames(QFile::encodeName(m_dir->path()).toStdString());
    std::sort(names.begin(), names.end());
    const std::vector<std::u16string> expected { u"C:\\Games\\bs5_.exe", u"app", u"kthreadd", u"odd) Z" };
    QCOMPARE(names, expected);
}

void TestProcessSnapshot::unreadableRootGivesEmptyList_data()
{
    QTest::addColumn<QString>("root");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("empty path") << QString();
}

void TestProcessSnapshot::unreadableRootGivesEmptyList()
{
    QFETCH(QString, root);
    writeFile(m_dir->filePath("file"), "not a folder");
    const std::string path = root.isEmpty() ? std::string() : QFile::encodeName(m_dir->filePath(root)).toStdString();

    QVERIFY(platform::linux_::processEntryNames(path).empty());
    QVERIFY(!launcher::IsProcessRunning(
        launcher::kCompanionProcess, [&] { return platform::linux_::processEntryNames(path); }));
}

QTEST_APPLESS_MAIN(TestProcessSnapshot)
#include "tst_process_snapshot.moc"
