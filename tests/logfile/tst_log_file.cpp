#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "platform/exceptions.h"
#include "platform/posix/program_path.h"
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

class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void logFilePath_data();
    void logFilePath();
    void programLogFilePath_data();
    void programLogFilePath();
    void formatLogLine_data();
    void formatLogLine();

    void firstSaveCreatesOneLine_data();
    void firstSaveCreatesOneLine();
    void secondSaveAppends();
    void existingContentIsExtended_data();
    void existingContentIsExtended();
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

void TestLogFile::logFilePath_data()
{
    QTest::addColumn<QString>("programPath");
    QTest::addColumn<QString>("separators");
    QTest::addColumn<QString>("expected");
    const QString name = QString::fromUtf8(kLogNameUtf8);
    QTest::newRow("linux program") << "/opt/sw/MYWATCH.bin"
                                   << "/"
                                   << "/opt/sw/" + name;
    QTest::newRow("linux root folder") << "/MYWATCH"
                                       << "/"
                                       << "/" + name;
    QTest::newRow("linux no folder gives bare name") << "MYWATCH"
                                                     << "/" << name;
    QTest::newRow("linux backslash is a name character") << "/opt/a\\b.exe"
                                                         << "/"
                                                         << "/opt/" + name;
    QTest::newRow("linux folder path") << "/opt/sw/"
                                       << "/"
                                       << "/opt/sw/" + name;
    QTest::newRow("linux empty") << ""
                                 << "/" << name;
    QTest::newRow("windows program") << "C:\\Prog\\sw.exe"
                                     << "\\:"
                                     << "C:\\Prog\\" + name;
    QTest::newRow("windows drive only") << "C:sw.exe"
                                        << "\\:"
                                        << "C:" + name;
    QTest::newRow("windows last of either") << "C:\\a\\b:c.exe"
                                            << "\\:"
                                            << "C:\\a\\b:" + name;
    QTest::newRow("windows slash is no separator") << "C:\\a/b.exe"
                                                   << "\\:"
                                                   << "C:\\" + name;
    QTest::newRow("windows no folder") << "sw.exe"
                                       << "\\:" << name;
}

void TestLogFile::logFilePath()
{
    QFETCH(QString, programPath);
    QFETCH(QString, separators);
    QFETCH(QString, expected);
    QCOMPARE(fromU16(records::LogFilePath(toU16(programPath), toU16(separators))), expected);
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
            = records::programLogFilePath(platform::posix::programPathFromBytes(programPath.toStdString()));
        QCOMPARE(fromU16(path), expected);
        QCOMPARE(code, 0);
    } catch (const EInOutError& e) {
        QCOMPARE(e.errorCode(), code);
        QCOMPARE(fromU16(e.message()), expected);
    }
}

void TestLogFile::formatLogLine_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("reading") << "00:01:02" << kPrefixUtf8 + "00:01:02";
    QTest::newRow("empty reading gives the prefix alone") << "" << kPrefixUtf8;
    QTest::newRow("reading taken unchanged") << " 00:-1:-1 " << kPrefixUtf8 + " 00:-1:-1 ";
}

void TestLogFile::formatLogLine()
{
    QFETCH(QString, reading);
    QFETCH(QByteArray, expected);
    QCOMPARE(fromU16(records::FormatLogLine(toU16(reading))).toUtf8(), expected);
}

void TestLogFile::firstSaveCreatesOneLine_data()
{
    QTest::addColumn<QString>("reading");
    QTest::newRow("reading") << "00:01:02";
    QTest::newRow("empty reading") << "";
}

void TestLogFile::firstSaveCreatesOneLine()
{
    QFETCH(QString, reading);
    int reads = 0;
    bool fileThereWhenRead = false;
    records::appendReadingToLog(toU16(logPath()), [&] {
        ++reads;
        fileThereWhenRead = QFile::exists(logPath());
        return toU16(reading);
    });
    QCOMPARE(reads, 1);
    QVERIFY2(fileThereWhenRead, "the reading must be taken after the file is open");
    QCOMPARE(readBytes(logPath()).toHex(' '), lineBytes(reading.toUtf8()).toHex(' '));
    const QStringList entries = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(entries, QStringList { QString::fromUtf8(kLogNameUtf8) });
}

void TestLogFile::secondSaveAppends()
{
    records::appendReadingToLog(toU16(logPath()), [] { return std::u16string(u"00:00:05"); });
    const QByteArray first = readBytes(logPath());
    records::appendReadingToLog(toU16(logPath()), [] { return std::u16string(u"00:00:07"); });
    const QByteArray both = readBytes(logPath());
    QVERIFY(both.startsWith(first));
    QCOMPARE(both, lineBytes("00:00:05") + lineBytes("00:00:07"));
}

void TestLogFile::existingContentIsExtended_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray filler(200, 'x');
    QTest::newRow("empty file") << QByteArray("") << QByteArray("");
    QTest::newRow("whole line") << QByteArray("A\r\n") << QByteArray("A\r\n");
    QTest::newRow("last line without line end is glued") << QByteArray("A\r\nB") << QByteArray("A\r\nB");
    QTest::newRow("marker at the end") << QByteArray("A\r\n\x1A") << QByteArray("A\r\n");
    QTest::newRow("cut before the first marker") << QByteArray("A\r\nB\x1Axy\x1Az") << QByteArray("A\r\nB");
    QTest::newRow("marker as the only byte") << QByteArray("\x1A") << QByteArray("");
    QTest::newRow("marker 128 bytes from the end is cut") << filler + "\x1A" + QByteArray(127, 'y') << filler;
    QTest::newRow("marker 129 bytes from the end stays")
        << filler + "\x1A" + QByteArray(128, 'y') << filler + "\x1A" + QByteArray(128, 'y');
    QTest::newRow("far marker stays, near one cuts") << filler + "\x1A" + QByteArray(200, 'y') + "\x1A\r\n"
                                                     << filler + "\x1A" + QByteArray(200, 'y');
}

void TestLogFile::existingContentIsExtended()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, kept);
    writeBytes(logPath(), existing);
    records::appendReadingToLog(toU16(logPath()), [] { return std::u16string(u"01:02:03"); });
    QCOMPARE(readBytes(logPath()), kept + lineBytes("01:02:03"));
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
