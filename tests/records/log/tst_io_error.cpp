#include <QtTest>

#include <cerrno>
#include <string>

#include "platform/exceptions.h"
#include "platform/io_error.h"
#include "platform/linux/errno_result.h"

class TestIoError : public QObject
{
    Q_OBJECT

private slots:
    void mapsErrorsToTheUsersTable_data();
    void mapsErrorsToTheUsersTable();
    void successPassesTheCheck();
};

void TestIoError::mapsErrorsToTheUsersTable_data()
{
    QTest::addColumn<int>("error"); // an errno, or below 0 a result of the file layer's own
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString invalid = QStringLiteral("Invalid file name - /opt/sw/") + QString::fromUtf8("记录.txt");
    QTest::newRow("ENOENT") << ENOENT << 2 << "The specified file was not found";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << invalid;
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << invalid;
    QTest::newRow("invalid name") << -platform::kInvalidFileName << 3 << invalid;
    QTest::newRow("EMFILE") << EMFILE << 4 << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << 4 << "Too many open files";
    QTest::newRow("EACCES") << EACCES << 5 << "File access denied";
    QTest::newRow("EPERM") << EPERM << 5 << "File access denied";
    QTest::newRow("EROFS") << EROFS << 5 << "File access denied";
    QTest::newRow("EISDIR") << EISDIR << 5 << "File access denied";
    QTest::newRow("lock conflict") << -platform::kSharingViolation << 32 << "I/O error 32";
    QTest::newRow("ENOSPC") << ENOSPC << 112 << "I/O error 112";
    QTest::newRow("EDQUOT") << EDQUOT << 112 << "I/O error 112";
    // errno numbers that are also known codes (EIO is 5) must not take those codes' messages.
    QTest::newRow("EIO is not access denied") << EIO << EIO << "I/O error 5";
    QTest::newRow("ESRCH is not invalid name") << ESRCH << ESRCH << "I/O error 3";
    QTest::newRow("EINTR is not too many files") << EINTR << EINTR << "I/O error 4";
    QTest::newRow("ELOOP") << ELOOP << ELOOP << QString("I/O error %1").arg(ELOOP);
    QTest::newRow("EAGAIN") << EAGAIN << EAGAIN << QString("I/O error %1").arg(EAGAIN);
}

void TestIoError::mapsErrorsToTheUsersTable()
{
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(QString, message);
    const std::u16string path = u"/opt/sw/\u8BB0\u5F55.txt";
    const platform::IoResult result
        = error < 0 ? platform::IoResult { -error } : platform::linux_::ioResultFromErrno(error);
    QCOMPARE(result.code, code);
    try {
        platform::checkInOut(result, path);
        QFAIL("the check let a failure pass");
    } catch (const EInOutError& e) {
        QCOMPARE(e.errorCode(), code);
        QCOMPARE(QString::fromStdU16String(e.message()), message);
    }
}

void TestIoError::successPassesTheCheck()
{
    bool thrown = false;
    try {
        platform::checkInOut(platform::linux_::ioResultFromErrno(0), u"/x");
    } catch (const EInOutError&) {
        thrown = true;
    }
    QVERIFY(!thrown);
}

QTEST_APPLESS_MAIN(TestIoError)
#include "tst_io_error.moc"
