#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text_file.h"

#include "child_run.h"
#include "fake_file_calls.h"
#include "log_test_support.h"
#include "save_outcome.h"

namespace {

const QString kLogName = QString::fromUtf8("记录.txt");
constexpr uid_t kNobody = 65534;

// In a child: a 64 KiB tmpfs at mountPoint that this child alone sees.
void mountSmallTmpfs(const QString& mountPoint)
{
    if (::unshare(CLONE_NEWNS) != 0)
        throw Unavailable { QByteArray("no mount namespace here: ") + std::strerror(errno) };
    const QByteArray target = QFile::encodeName(mountPoint);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
        throw std::runtime_error(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
}

// Takes every free byte of the file system of folder with a file "fill"; returns its path.
QString fillUp(const QString& folder)
{
    const QString fillPath = folder + "/fill";
    const int fill = ::open(QFile::encodeName(fillPath).constData(), O_WRONLY | O_CREAT, 0600);
    if (fill < 0)
        throw std::runtime_error("cannot make the fill file");
    const QByteArray block(4096, 'y');
    while (::write(fill, block.constData(), static_cast<size_t>(block.size())) > 0) { }
    while (::write(fill, "y", 1) > 0) { }
    ::close(fill);
    return fillPath;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

class TestSaveFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void unrepresentablePathIsRefusedBeforeAnyOpen_data();
    void unrepresentablePathIsRefusedBeforeAnyOpen();
    void unwritableGivesAccessDenied_data();
    void unwritableGivesAccessDenied();
    void failedWriteOrCloseKeepsWholeLines_data();
    void failedWriteOrCloseKeepsWholeLines();
    void failedFirstSaveKeepsAFilePutInItsPlace_data();
    void failedFirstSaveKeepsAFilePutInItsPlace();
    void fileRemovedBeforeItIsLockedIsMadeAgain();
    void newFileLockedByAnotherSaveStays();
    void fullTmpfsKeepsWholeLines_data();
    void fullTmpfsKeepsWholeLines();
    void heldFileGivesSharingViolation_data();
    void heldFileGivesSharingViolation();
    void fileCreatedMeanwhileIsAppendedTo();
    void notARegularFileIsRefused_data();
    void notARegularFileIsRefused();

private:
    QString logPath() const { return m_dir->filePath(kLogName); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSaveFailures::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSaveFailures::unrepresentablePathIsRefusedBeforeAnyOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");

    // Nothing is created: every path lies in a folder that does not exist.
    const QString base = "/nonexistent-log-folder/";
    const auto ofBytes = [&](int size) {
        QString path = base + QString("d/").repeated(size);
        path.truncate(size - kLogName.toUtf8().size() - 1);
        return path + "/" + kLogName;
    };
    // Linux counts bytes: 86 CJK characters are 258 bytes, fewer code units than Windows' limit.
    QTest::newRow("name over NAME_MAX bytes") << base + QString(256, 'n') + "/" + kLogName << 3;
    QTest::newRow("CJK name over NAME_MAX bytes") << base + QString(86, QChar(0x79D2)) + "/" + kLogName << 3;
    QTest::newRow("path of PATH_MAX bytes") << ofBytes(4096) << 3;
    QTest::newRow("NUL in the path") << base + "a" + QChar(0) + "b/" + kLogName << 3;
    QTest::newRow("unpaired surrogate") << base + "a" + QChar(0xD800) + "/" + kLogName << 3;
    QTest::newRow("empty path") << QString() << 3;
    // Just inside the limits the path reaches the file system, which finds no such folder.
    QTest::newRow("name of NAME_MAX bytes") << base + QString(255, 'n') + "/" + kLogName << 2;
    QTest::newRow("CJK name of 255 bytes") << base + QString(85, QChar(0x79D2)) + "/" + kLogName << 2;
    QTest::newRow("path of PATH_MAX - 1 bytes") << ofBytes(4095) << 2;
}

void TestSaveFailures::unrepresentablePathIsRefusedBeforeAnyOpen()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    fake::Scope calls;
    const SaveOutcome outcome = save(path);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.reads, 0);
    if (code == 3) {
        QCOMPARE(outcome.message, "Invalid file name - " + path);
        QCOMPARE(fake::opens.size(), 0);
    } else {
        QCOMPARE(outcome.message, QString("The specified file was not found"));
        QCOMPARE(fake::opens.size(), 1);
    }
}

void TestSaveFailures::unwritableGivesAccessDenied_data()
{
    QTest::addColumn<bool>("logExists");
    QTest::newRow("folder may not be written") << false;
    QTest::newRow("log may not be written") << true;
}

void TestSaveFailures::unwritableGivesAccessDenied()
{
    QFETCH(bool, logExists);
    // Root passes every mode check, so the save runs in a child that has dropped to nobody.
    const QString folder = m_dir->filePath("program");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/" + kLogName;
    const QByteArray earlier = lineFor("00:00:01");
    if (logExists)
        writeBytes(path, earlier);
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), logExists ? 0777 : 0555) == 0);
    if (logExists)
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

    const ChildRun run = inChild([&] {
        if (::geteuid() == 0)
            becomeUser(kNobody);
        return encode(save(path));
    });
    VERIFY_CHILD_RAN(run);
    const SaveOutcome outcome = decode(run.fields);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.code, 5);
    QCOMPARE(outcome.message, QString("File access denied"));
    QCOMPARE(outcome.reads, 0);
    if (logExists)
        QCOMPARE(readBytes(path), earlier);
    else
        QVERIFY(!QFileInfo::exists(path));
}

void TestSaveFailures::failedWriteOrCloseKeepsWholeLines_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("partial");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("logExisted");
    QTest::addColumn<QByteArray>("earlier");

    struct Failure
    {
        const char* name;
        fake::Call call;
        int error;
        int partial;
        int code;
        const char* message;
    };
    const Failure failures[] = {
        { "disk full in mid-line", fake::Call::Write, ENOSPC, 10, 112, "I/O error 112" },
        { "quota exceeded", fake::Call::Write, EDQUOT, 0, 112, "I/O error 112" },
        { "flush fails", fake::Call::Fdatasync, EIO, 0, 5, "I/O error 5" },
        { "close reports disk full", fake::Call::Close, ENOSPC, 0, 112, "I/O error 112" },
    };
    // A log that was there stays, even an empty one; one that the failed save made goes again.
    const struct
    {
        const char* name;
        bool exists;
        QByteArray bytes;
    } logs[] = {
        { "", true, lineFor("00:00:01") + lineFor("00:00:02") },
        { ", empty log", true, "" },
        { ", first save", false, "" },
    };
    for (const auto& log : logs) {
        for (const Failure& f : failures)
            QTest::newRow(qPrintable(QString(f.name) + log.name))
                << static_cast<int>(f.call) << f.error << f.partial << f.code << f.message << log.exists << log.bytes;
    }
}

void TestSaveFailures::failedWriteOrCloseKeepsWholeLines()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, partial);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, logExisted);
    QFETCH(QByteArray, earlier);

    if (logExisted)
        writeBytes(logPath(), earlier);
    {
        fake::Scope calls;
        fake::failing = static_cast<fake::Call>(call);
        fake::failError = error;
        fake::writtenBeforeFailing = static_cast<size_t>(partial);
        const SaveOutcome outcome = save(logPath());
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.code, code);
        QCOMPARE(outcome.message, message);
    }
    QCOMPARE(entries(m_dir->path()), logExisted ? QStringList { kLogName } : QStringList());
    QCOMPARE(readBytes(logPath()), earlier);
    // The failed save released the file and its lock: the next one goes on from the last whole line.
    QVERIFY(!save(logPath(), u"00:00:03").failed);
    QCOMPARE(readBytes(logPath()), earlier + lineFor("00:00:03"));
}

void TestSaveFailures::failedFirstSaveKeepsAFilePutInItsPlace_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("another file") << false;
    QTest::newRow("a link to another file") << true;
}

// Someone puts a file of their own in the new log's place before the save fails: the file this save
// made has gone from the name, and what is there now is not this save's to remove.
void TestSaveFailures::failedFirstSaveKeepsAFilePutInItsPlace()
{
    QFETCH(bool, link);
    const QString other = m_dir->filePath("other.txt");
    writeBytes(other, "theirs\r\n");
    {
        fake::Scope calls;
        fake::failing = fake::Call::Write;
        fake::failError = ENOSPC;
        fake::beforeFailing = [&] {
            const bool put = link
                ? QFile::remove(logPath()) && QFile::link(other, logPath())
                : ::rename(QFile::encodeName(other).constData(), QFile::encodeName(logPath()).constData()) == 0;
            if (!put)
                qFatal("cannot put a file in the log's place");
        };
        QCOMPARE(save(logPath()).code, 112);
    }
    QCOMPARE(QFileInfo(logPath()).isSymLink(), link);
    QCOMPARE(readBytes(logPath()), QByteArray("theirs\r\n"));
}

// A save that opens the log just as a failed first save elsewhere removes it would write into a file
// no name leads to and report success; it must find it removed under its lock and make it anew.
void TestSaveFailures::fileRemovedBeforeItIsLockedIsMadeAgain()
{
    writeBytes(logPath(), "");
    fake::Scope calls;
    fake::afterOpen = [&](const char*, int flags, int) {
        if ((flags & O_CREAT) == 0 && !QFile::remove(logPath()))
            qFatal("cannot remove the log");
    };
    const SaveOutcome outcome = save(logPath(), u"00:00:06");
    QVERIFY(!outcome.failed);
    QCOMPARE(outcome.reads, 1);
    QCOMPARE(readBytes(logPath()), lineFor("00:00:06"));
}

// Another save opens and locks the file this save has just made, before this one locks it: this save
// fails, and the file, which the other is writing to, stays.
void TestSaveFailures::newFileLockedByAnotherSaveStays()
{
    int other = -1;
    {
        fake::Scope calls;
        fake::afterOpen = [&](const char* path, int flags, int) {
            if ((flags & O_CREAT) == 0)
                return;
            other = ::open(path, O_RDWR | O_APPEND);
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (other < 0 || ::fcntl(other, F_OFD_SETLK, &lock) != 0)
                qFatal("cannot lock the new log");
        };
        QCOMPARE(save(logPath()).code, 32);
    }
    QCOMPARE(::write(other, "B\r\n", 3), ssize_t(3));
    ::close(other);
    QCOMPARE(readBytes(logPath()), QByteArray("B\r\n"));
}

void TestSaveFailures::fullTmpfsKeepsWholeLines_data()
{
    QTest::addColumn<QByteArray>("earlier");
    // One line that leaves 10 bytes of its page free: the next line's write is cut short, then refused.
    QTest::newRow("log with a line") << QByteArray(4084, 'x') + "\r\n";
    // The file is made, then its first line refused: it goes again.
    QTest::newRow("first save") << QByteArray();
}

void TestSaveFailures::fullTmpfsKeepsWholeLines()
{
    QFETCH(QByteArray, earlier);
    const QString mountPoint = m_dir->filePath("small");
    QVERIFY(QDir().mkdir(mountPoint));
    const QString path = mountPoint + "/" + kLogName;

    const ChildRun run = inChild([&] {
        mountSmallTmpfs(mountPoint);
        if (!earlier.isEmpty())
            writeBytes(path, earlier);
        const QString fillPath = fillUp(mountPoint);
        const SaveOutcome full = save(path);
        const QByteArray afterFull = readBytes(path);
        const QStringList entriesAfterFull = entries(mountPoint);
        QFile::remove(fillPath);
        const SaveOutcome freed = save(path, u"00:00:10");
        return encode(full)
            + QByteArrayList { afterFull, entriesAfterFull.join('/').toUtf8(), QByteArray::number(freed.failed),
                  readBytes(path) };
    });
    VERIFY_CHILD_RAN(run);
    const SaveOutcome full = decode(run.fields);
    QVERIFY(full.failed);
    QCOMPARE(full.code, 112);
    QCOMPARE(full.message, QString("I/O error 112"));
    QCOMPARE(run.fields.value(4), earlier);
    QCOMPARE(QString::fromUtf8(run.fields.value(5)), earlier.isEmpty() ? QString("fill") : "fill/" + kLogName);
    QCOMPARE(run.fields.value(6), QByteArray("0"));
    QCOMPARE(run.fields.value(7), earlier + lineFor("00:00:10"));
}

void TestSaveFailures::heldFileGivesSharingViolation_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("lockType");
    QTest::addColumn<bool>("held");
    QTest::newRow("another save's write lock") << F_OFD_SETLK << int(F_WRLCK) << true;
    QTest::newRow("a read lock") << F_OFD_SETLK << int(F_RDLCK) << true;
    QTest::newRow("a classic lock of this process") << F_SETLK << int(F_WRLCK) << true;
    QTest::newRow("a reader without a lock") << 0 << 0 << false;
}

void TestSaveFailures::heldFileGivesSharingViolation()
{
    QFETCH(int, command);
    QFETCH(int, lockType);
    QFETCH(bool, held);
    const QByteArray earlier = lineFor("00:00:01");
    writeBytes(logPath(), earlier);
    const int other = ::open(QFile::encodeName(logPath()).constData(), held ? O_RDWR : O_RDONLY);
    QVERIFY(other >= 0);
    if (held) {
        struct flock lock
        {
        };
        lock.l_type = static_cast<short>(lockType);
        lock.l_whence = SEEK_SET;
        QVERIFY(::fcntl(other, command, &lock) == 0);
    }
    const SaveOutcome whileOpen = save(logPath(), u"00:00:02");
    ::close(other);
    if (held) {
        QVERIFY(whileOpen.failed);
        QCOMPARE(whileOpen.code, 32);
        QCOMPARE(whileOpen.message, QString("I/O error 32"));
        QCOMPARE(whileOpen.reads, 0);
        QCOMPARE(readBytes(logPath()), earlier);
        QVERIFY(!save(logPath(), u"00:00:02").failed);
    } else {
        QVERIFY(!whileOpen.failed);
    }
    QCOMPARE(readBytes(logPath()), earlier + lineFor("00:00:02"));
}

void TestSaveFailures::fileCreatedMeanwhileIsAppendedTo()
{
    // Another instance creates the log between this save's existence test and its create.
    const QByteArray others = lineFor("00:00:04");
    fake::Scope calls;
    fake::beforeOpen = [&](const char*, int flags) {
        if ((flags & O_CREAT) != 0)
            writeBytes(logPath(), others);
    };
    const SaveOutcome outcome = save(logPath(), u"00:00:05");
    QVERIFY(!outcome.failed);
    QCOMPARE(readBytes(logPath()), others + lineFor("00:00:05"));
}

void TestSaveFailures::notARegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder") << "folder" << 5 << "File access denied";
    QTest::newRow("FIFO") << "fifo" << 5 << "File access denied";
    QTest::newRow("dangling link") << "link" << 2 << "The specified file was not found";
}

void TestSaveFailures::notARegularFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QByteArray native = QFile::encodeName(logPath());
    const QString target = m_dir->filePath("target.txt");
    if (kind == "folder")
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
    else if (kind == "fifo")
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    else
        QVERIFY(QFile::link(target, logPath()));
    const SaveOutcome outcome = save(logPath());
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.reads, 0);
    // A create through the dangling link would have made its target.
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_APPLESS_MAIN(TestSaveFailures)
#include "tst_save_failures.moc"
