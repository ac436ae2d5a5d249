#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_run.h"
#include "fake_file_calls.h"
#include "log_test_support.h"
#include "save_outcome.h"

namespace {

const QString kLogName = QString::fromUtf8("记录.txt");
constexpr uint kRoot = 0;
constexpr uint kNobody = 65534;
constexpr uint kOther = 1001; // a uid without an account

// A keyring-like file whose last 128 bytes hold an end-of-file marker: a save that reached it would
// cut it there before adding its line.
const QByteArray kTargetBytes = QByteArray(600, 'k') + '\x1A' + QByteArray(40, 't');

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The opens a save made that could reach a file: all but the create that never follows a link.
int opensBeyondCreate()
{
    int count = 0;
    for (const fake::Open& open : fake::opens)
        count += (open.flags & O_EXCL) == 0;
    return count;
}

} // namespace

// The log beside the program may be a link. It is followed only under the kernel's protected-symlinks
// rule, applied to every folder: the link is the user's own or its folder owner's. Another user who may
// write the program's folder must not be able to aim the save at a file of the user's.
class TestLogLinks : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void linkRule_data();
    void linkRule();
    void nonRegularTargetIsNotOpened_data();
    void nonRegularTargetIsNotOpened();
    void fileSwappedBeforeOpenIsRefused_data();
    void fileSwappedBeforeOpenIsRefused();

private:
    QString logPath() const { return m_dir->filePath(kLogName); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLogLinks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLogLinks::linkRule_data()
{
    // Link i lives in a folder of its own (the first is the program's) owned by folderOwners[i], made
    // by linkOwners[i], and leads to link i + 1 by a relative path; the last leads to the target.
    QTest::addColumn<QList<uint>>("linkOwners");
    QTest::addColumn<QList<uint>>("folderOwners");
    QTest::addColumn<uint>("saver");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("code"); // 0: followed

    using L = QList<uint>;
    QTest::newRow("planted by another user, saved by root") << L { kNobody } << L { kRoot } << kRoot << true << 5;
    QTest::newRow("planted by another user, saved by the folder's owner")
        << L { kNobody } << L { kOther } << kOther << true << 5;
    QTest::newRow("own link") << L { kRoot } << L { kRoot } << kRoot << true << 0;
    QTest::newRow("own link in another user's folder") << L { kOther } << L { kRoot } << kOther << true << 0;
    QTest::newRow("the folder owner's link") << L { kOther } << L { kOther } << kRoot << true << 0;
    QTest::newRow("the folder owner's link, saved by a third user")
        << L { kOther } << L { kOther } << kNobody << true << 0;
    QTest::newRow("own link to a planted one") << L { kRoot, kNobody } << L { kRoot, kRoot } << kRoot << true << 5;
    QTest::newRow("planted link behind two good ones")
        << L { kRoot, kOther, kNobody } << L { kRoot, kOther, kOther } << kRoot << true << 5;
    // The owner that counts is that of the folder holding each link, not the program's folder's.
    QTest::newRow("own link to the link of another folder's owner")
        << L { kRoot, kNobody } << L { kRoot, kNobody } << kRoot << true << 0;
    QTest::newRow("planted link to nothing") << L { kNobody } << L { kRoot } << kRoot << false << 5;
    // O_EXCL cannot create through a link: one to nothing stays refused.
    QTest::newRow("own link to nothing") << L { kRoot } << L { kRoot } << kRoot << false << 2;
}

void TestLogLinks::linkRule()
{
    QFETCH(QList<uint>, linkOwners);
    QFETCH(QList<uint>, folderOwners);
    QFETCH(uint, saver);
    QFETCH(bool, targetExists);
    QFETCH(int, code);
    if (::geteuid() != 0)
        QSKIP("making links as other users needs root");

    QCOMPARE(::chmod(native(m_dir->path()).constData(), 0755), 0);
    const QString target = m_dir->filePath("keyring.gpg");
    if (targetExists) {
        writeBytes(target, kTargetBytes);
        // The saver may write it: only the rule can keep the save away.
        QCOMPARE(::chown(native(target).constData(), saver, saver), 0);
        QCOMPARE(::chmod(native(target).constData(), 0644), 0);
    }
    QStringList links;
    for (int i = 0; i < linkOwners.size(); ++i) {
        // Anyone may write these folders, and none is sticky: the kernel itself follows every link.
        const QString folder = m_dir->filePath(QString("f%1").arg(i));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(native(folder).constData(), folderOwners[i], folderOwners[i]), 0);
        QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
        links << folder + "/" + (i == 0 ? kLogName : QString("hop"));
    }
    for (int i = 0; i < links.size(); ++i) {
        const QString to = i + 1 < links.size() ? QString("../f%1/hop").arg(i + 1) : target;
        const QString uid = QString::number(linkOwners[i]);
        const int made = QProcess::execute(
            "setpriv", { "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--", "ln", "-s", to, links[i] });
        QCOMPARE(made, 0);
        struct stat st
        {
        };
        QCOMPARE(::lstat(native(links[i]).constData(), &st), 0);
        QCOMPARE(uint(st.st_uid), linkOwners[i]);
    }

    const QString logPath = links.first();
    const ChildRun run = inChild([&] {
        if (saver != kRoot)
            becomeUser(saver);
        fake::Scope calls;
        const SaveOutcome outcome = save(logPath, u"00:00:07");
        return encode(outcome) << QByteArray::number(opensBeyondCreate());
    });
    VERIFY_CHILD_RAN(run);
    const SaveOutcome outcome = decode(run.fields);
    if (code == 0) {
        QVERIFY2(!outcome.failed, qPrintable(outcome.message));
        QCOMPARE(readBytes(target), QByteArray(600, 'k') + lineFor("00:00:07"));
    } else {
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.code, code);
        QCOMPARE(
            outcome.message, code == 5 ? QString("File access denied") : QString("The specified file was not found"));
        QCOMPARE(outcome.reads, 0);
        QCOMPARE(run.fields.value(4), QByteArray("0"));
        if (targetExists)
            QCOMPARE(readBytes(target), kTargetBytes);
        else
            QVERIFY(!QFileInfo::exists(target));
    }
    for (const QString& link : links)
        QVERIFY(QFileInfo(link).isSymLink());
}

void TestLogLinks::nonRegularTargetIsNotOpened_data()
{
    QTest::addColumn<QString>("target"); // "fifo" stands for a FIFO of the test's
    QTest::addColumn<bool>("throughTwoLinks");
    QTest::newRow("/dev/null") << "/dev/null" << false;
    QTest::newRow("/dev/zero") << "/dev/zero" << false;
    QTest::newRow("/dev/zero through two links") << "/dev/zero" << true;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("FIFO through two links") << "fifo" << true;
}

// An open of a device may act on it, and one of a FIFO wait for a writer: the user's own link to one
// is refused before anything is opened.
void TestLogLinks::nonRegularTargetIsNotOpened()
{
    QFETCH(QString, target);
    QFETCH(bool, throughTwoLinks);
    int fifo = -1;
    int watch = -1;
    if (target == "fifo") {
        target = m_dir->filePath("pipe");
        QCOMPARE(::mkfifo(native(target).constData(), 0666), 0);
        // Both ends held here, so that no open of it can wait and the test never hangs.
        fifo = ::open(native(target).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(fifo >= 0);
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, native(target).constData(), IN_OPEN | IN_MODIFY | IN_ACCESS) >= 0);
    }
    if (throughTwoLinks) {
        QVERIFY(QFile::link(target, m_dir->filePath("hop")));
        QVERIFY(QFile::link("hop", logPath()));
    } else {
        QVERIFY(QFile::link(target, logPath()));
    }

    SaveOutcome outcome;
    {
        fake::Scope calls;
        outcome = save(logPath());
        QCOMPARE(opensBeyondCreate(), 0);
    }
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.code, 5);
    QCOMPARE(outcome.message, QString("File access denied"));
    QCOMPARE(outcome.reads, 0);
    if (fifo >= 0) {
        char events[4096];
        QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1));
        char byte;
        QCOMPARE(::read(fifo, &byte, 1), ssize_t(-1)); // nothing written into it
        ::close(watch);
        ::close(fifo);
    }
}

void TestLogLinks::fileSwappedBeforeOpenIsRefused_data()
{
    QTest::addColumn<QString>("swap");
    QTest::newRow("another file renamed in") << "file";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a FIFO") << "fifo";
}

// The log is looked at, then opened: whatever takes its place in between is not what was looked at.
void TestLogLinks::fileSwappedBeforeOpenIsRefused()
{
    QFETCH(QString, swap);
    writeBytes(logPath(), "A\r\n");
    const QString other = m_dir->filePath("other.txt");
    writeBytes(other, kTargetBytes);

    SaveOutcome outcome;
    {
        fake::Scope calls;
        fake::beforeOpen = [&](const char* path, int flags) {
            if ((flags & O_CREAT) != 0 || fake::opens.size() != 1)
                return;
            const bool swapped = swap == "file" ? ::rename(native(other).constData(), path) == 0
                : swap == "link"                ? ::unlink(path) == 0 && ::symlink(native(other).constData(), path) == 0
                                                : ::unlink(path) == 0 && ::mkfifo(path, 0666) == 0;
            if (!swapped)
                qFatal("cannot swap the log");
        };
        outcome = save(logPath());
        QCOMPARE(fake::opens.size(), 1);
    }
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.code, 5);
    QCOMPARE(outcome.reads, 0);
    QCOMPARE(readBytes(swap == "file" ? logPath() : other), kTargetBytes);
}

QTEST_APPLESS_MAIN(TestLogLinks)
#include "tst_log_links.moc"
