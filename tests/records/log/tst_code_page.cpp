#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "platform/code_page.h"
#include "records/log_file.h"

#include "log_test_support.h"

namespace {

// Puts the test's own locale back, so a failed check cannot leave GBK to the cases after it.
struct LocaleRestorer
{
    ~LocaleRestorer()
    {
        qunsetenv("LOCPATH");
        qputenv("LC_ALL", "C.UTF-8");
        platform::captureAnsiCodePage();
    }
};

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void isUtf8BeforeAnyCapture();
    void convertsToTheNamedCodeset_data();
    void convertsToTheNamedCodeset();
    void captureTakesTheLocalesCodeset_data();
    void captureTakesTheLocalesCodeset();
    void gbkLocaleSavesTheListedBytes();
};

void TestCodePage::isUtf8BeforeAnyCapture()
{
    // Runs first: nothing in this process has captured a code page yet.
    QCOMPARE(platform::ansiCodePage(), std::string("UTF-8"));
}

void TestCodePage::convertsToTheNamedCodeset_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<QByteArray>("expected");

    const QString line = QString::fromUtf8("本次纪录耗时共：00:01:02");
    const QByteArray gbk = gbkLineFor000102().chopped(2);
    QTest::newRow("GBK line for 00:01:02") << line << QByteArray("GBK") << gbk;
    QTest::newRow("CP936 is the same") << line << QByteArray("CP936") << gbk;
    QTest::newRow("UTF-8 as it is") << line << QByteArray("UTF-8") << line.toUtf8();
    QTest::newRow("ASCII lacks CJK: one ? each")
        << QString::fromUtf8("本次a:1") << QByteArray("ANSI_X3.4-1968") << QByteArray("??a:1");
    QTest::newRow("surrogate pair is one character")
        << QString::fromUtf8("x😀y") << QByteArray("GBK") << QByteArray("x?y");
    QTest::newRow("GB18030 has every character")
        << QString::fromUtf8("😀") << QByteArray("GB18030") << QByteArray::fromHex("9439fc36");
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) + "1" << QByteArray("GBK") << QByteArray("?1");
    QTest::newRow("Latin-1 keeps what it has")
        << QString::fromUtf8("é本ü") << QByteArray("ISO-8859-1") << QByteArray("\xE9?\xFC");
    QTest::newRow("CP1252 euro") << QString::fromUtf8("€") << QByteArray("CP1252") << QByteArray("\x80");
    QTest::newRow("output four times the input") << QString("ab").repeated(50) << QByteArray("UTF-32LE")
                                                 << QByteArray::fromHex(QByteArray("6100000062000000").repeated(50));
    QTest::newRow("unknown codeset gives UTF-8")
        << QString::fromUtf8("本") << QByteArray("NO-SUCH-CODESET") << QString::fromUtf8("本").toUtf8();
    QTest::newRow("empty text") << QString() << QByteArray("GBK") << QByteArray("");
}

void TestCodePage::convertsToTheNamedCodeset()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codeset);
    QFETCH(QByteArray, expected);
    const std::string bytes = platform::toCodePage(toU16(text), codeset.toStdString());
    QCOMPARE(QByteArray::fromStdString(bytes).toHex(' '), expected.toHex(' '));
}

void TestCodePage::captureTakesTheLocalesCodeset_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("C is taken as UTF-8") << QByteArray("C") << QByteArray("UTF-8");
    QTest::newRow("POSIX is taken as UTF-8") << QByteArray("POSIX") << QByteArray("UTF-8");
    QTest::newRow("unknown locale stays C") << QByteArray("xx_XX.NOTHING") << QByteArray("UTF-8");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray("UTF-8");
}

void TestCodePage::captureTakesTheLocalesCodeset()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, expected);
    LocaleRestorer restorer;
    qputenv("LC_ALL", locale);
    platform::captureAnsiCodePage();
    QCOMPARE(QByteArray::fromStdString(platform::ansiCodePage()), expected);
}

void TestCodePage::gbkLocaleSavesTheListedBytes()
{
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    QProcess localedef;
    localedef.start("localedef", { "-i", "zh_CN", "-f", "GBK", locales.filePath("zh_CN.GBK") });
    localedef.waitForFinished(120000);
    if (!QFileInfo(locales.filePath("zh_CN.GBK")).isDir())
        QSKIP("localedef cannot build zh_CN.GBK here");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath(QString::fromUtf8("记录.txt"));
    std::string captured;
    {
        LocaleRestorer restorer;
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        qputenv("LC_ALL", "zh_CN.GBK");
        platform::captureAnsiCodePage();
        captured = platform::ansiCodePage();
        records::appendReadingToLog(toU16(logPath), [] { return std::u16string(u"00:01:02"); });
    }
    QCOMPARE(captured, std::string("GBK"));
    QCOMPARE(readBytes(logPath).toHex(' '), gbkLineFor000102().toHex(' '));
    QCOMPARE(readBytes(logPath).size(), 26);
    QCOMPARE(platform::ansiCodePage(), std::string("UTF-8"));
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_code_page.moc"
