#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "platform/exceptions.h"
#include "platform/linux/program_path.h"
#include "records/log_file.h"

#include "log_test_support.h"

namespace {

// The UTF-8 bytes of "本次纪录耗时共：", from its code points, not from the code under test.
const QByteArray kPrefixUtf8 = QByteArray::fromHex("e69cace6aca1e7baaae5bd95e88097e697b6e585b1efbc9a");
// "记录.txt" in UTF-8.
const QByteArray kLogNameUtf8 = QByteArray::fromHex("e8aeb0e5bd952e747874");

QByteArray lineBytes(const QByteArray& reading)
{
    return kPrefixUtf8 + reading + "\r\n";
}

} // namespace

// What is the POSIX implementation's own: program paths as the file system's bytes, and a link the
// user owns. The rest of the log's rules are test_log_file.cpp's, for every system.
class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void programLogFilePath_data();
    void programLogFilePath();
    void linkIsFollowedToItsTarget();

private:
    QString logPath() const { return m_dir->filePath(QString::fromUtf8(kLogNameUtf8)); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLogFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLogFile::programLogFilePath_data()
{
    QTest::addColumn<QByteArray>("programPath");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("code");
    const QString name = QString::fromUtf8(kLogNameUtf8);
    QTest::newRow("UTF-8 folder") << QByteArray("/opt/\xe7\xa7\x92/sw") << QString::fromUtf8("/opt/秒/") + name << 0;
    QTest::newRow("bad bytes in the file name only") << QByteArray("/opt/sw/\xff.bin") << "/opt/sw/" + name << 0;
    QTest::newRow("bad bytes in the folder")
        << QByteArray("/opt/\xff\xfe/sw") << QString::fromUtf8("Invalid file name - /opt/\uFFFD\uFFFD/") + name << 3;
    QTest::newRow("cut sequence in the folder")
        << QByteArray("/opt/\xe7\xa7/sw") << QString::fromUtf8("Invalid file name - /opt/\uFFFD\uFFFD/") + name << 3;
    QTest::newRow("no program path gives the bare name") << QByteArray() << name << 0;
    QTest::newRow("bare program name") << QByteArray("sw") << name << 0;
}

void TestLogFile::programLogFilePath()
{
    QFETCH(QByteArray, programPath);
    QFETCH(QString, expected);
    QFETCH(int, code);
    try {
        const std::u16string path
            = records::programLogFilePath(platform::linux_::programPathFromBytes(programPath.toStdString()));
        QCOMPARE(fromU16(path), expected);
        QCOMPARE(code, 0);
    } catch (const EInOutError& e) {
        QCOMPARE(e.errorCode(), code);
        QCOMPARE(fromU16(e.message()), expected);
    }
}

void TestLogFile::linkIsFollowedToItsTarget()
{
    const QString target = m_dir->filePath("elsewhere.txt");
    writeBytes(target, "A\r\n");
    QVERIFY(QFile::link(target, logPath()));
    records::appendReadingToLog(toU16(logPath()), [] { return std::u16string(u"00:00:01"); });
    QCOMPARE(readBytes(target), "A\r\n" + lineBytes("00:00:01"));
    QVERIFY(QFileInfo(logPath()).isSymLink());
}

QTEST_APPLESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
