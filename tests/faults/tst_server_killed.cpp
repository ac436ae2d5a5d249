#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "app/time.h"
#include "support/held_server.h"
#include "platform/odbc.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

namespace {

// Answers a login dialog with the test account, noted as "login"; accepts an error box keeping its
// text; anything else is noted and closed.
void answer(Modal& modal, QList<QString>* seen)
{
    const QString text = QString::fromStdU16String(modal.text());
    if (modal.kind() == ModalKind::login) {
        seen->append("login");
        modal.setFieldText(LoginField::userName, qEnvironmentVariable("STOPWATCH_TEST_MARIADB_USER").toStdU16String());
        modal.setFieldText(
            LoginField::password, qEnvironmentVariable("STOPWATCH_TEST_MARIADB_PASSWORD").toStdU16String());
        modal.clickOk();
    } else if (modal.kind() == ModalKind::box) {
        seen->append(modal.icon() == BoxIcon::error ? text : "not an error box: " + text);
        modal.accept();
    } else {
        seen->append("another window: " + QString::fromStdU16String(modal.caption()));
        modal.close();
    }
}

const QRegularExpression kCannotConnect(
    "^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket '[^']+' \\([0-9]+\\)$");

} // namespace

// Against the private server of scripts/test (scripts/lib/mariadb.sh), which it kills and restarts,
// and holds still.
class ServerKilledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void serverKilledBetweenTwoRecordings();
    void serverSilentDuringARecording();
    void cleanupTestCase();

private:
    platform::odbc::ResultSet rowsNow();
    QStringList readingsAfter(std::size_t rows);
    QList<QString> record(const QString& reading);

    QTemporaryDir m_config;
    bool m_serverDown = false;
    QString m_user;
    QString m_password;
};

void ServerKilledTest::initTestCase()
{
    for (const char* name : { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_USER",
             "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_CONTROL" }) {
        if (!qEnvironmentVariableIsSet(name))
            QSKIP("no test server: run through scripts/test");
    }
    qputenv("ODBCINI", qgetenv("STOPWATCH_TEST_MARIADB_ODBCINI"));
    // No setting file: the built-in connection string, whose data source the server's odbc.ini names.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_user = qEnvironmentVariable("STOPWATCH_TEST_MARIADB_USER");
    m_password = qEnvironmentVariable("STOPWATCH_TEST_MARIADB_PASSWORD");

    // The login, then whatever else comes, so that a failed start shows rather than waits.
    QList<QString> seen;
    ModalAnswerer answerer;
    for (int i = 0; i < 6; ++i)
        answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
    Application->CreateForm(Form1);
    QCOMPARE(seen, QList<QString> { "login" });
    QVERIFY(Form1 && Form1->ADOConnection1->Connected());
    Form1->Show();
    // Timer2's blink writes L1 in this state: kept out, so each recording takes the reading set.
    Form1->Timer2->setEnabled(false);
}

void ServerKilledTest::init()
{
    // Up for each test, also after a failed check of the one before.
    if (m_serverDown)
        QCOMPARE(QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { "start" }), 0);
    m_serverDown = false;
}

platform::odbc::ResultSet ServerKilledTest::rowsNow()
{
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", m_user.toStdU16String(), m_password.toStdU16String(), 5);
    return connection.query(u"select * from ranklist order by id;");
}

// The readings of the rows after the first ones, in the order they came.
QStringList ServerKilledTest::readingsAfter(std::size_t rows)
{
    const platform::odbc::ResultSet result = rowsNow();
    QStringList readings;
    for (std::size_t r = rows; r < result.rowCount(); ++r)
        readings.append(QString::fromStdU16String(result.cell(r, 2)));
    return readings;
}

// Clicks B6 with L1 showing reading; answers what comes (see answer) and returns it.
QList<QString> ServerKilledTest::record(const QString& reading)
{
    QList<QString> seen;
    Form1->L1->setCaption(reading.toStdU16String());
    ModalAnswerer answerer;
    for (int i = 0; i < 3; ++i)
        answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
    click(*Form1->B6);
    return seen;
}

void ServerKilledTest::serverKilledBetweenTwoRecordings()
{
    const std::size_t before = rowsNow().rowCount();
    QCOMPARE(record("00:01:01"), QList<QString>());
    QCOMPARE(rowsNow().rowCount(), before + 1);

    // SIGKILL: the server gets no chance to say goodbye on the open link.
    const pid_t server = held::testServerPid();
    QVERIFY(server > 0);
    QCOMPARE(::kill(server, SIGKILL), 0);
    m_serverDown = true;
    QTRY_VERIFY(::kill(server, 0) != 0);

    QList<QString> seen = record("00:02:02");
    QCOMPARE(seen.size(), 1);
    QVERIFY2(QRegularExpression("^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection)").match(seen[0]).hasMatch(),
        qPrintable(seen[0]));
    // The link is known lost: the connection closed itself, and the next recording connects anew,
    // through the login dialog, meeting the server still down.
    QVERIFY(!Form1->ADOConnection1->Connected());
    seen = record("00:03:03");
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], "login");
    QVERIFY2(kCannotConnect.match(seen[1]).hasMatch(), qPrintable(seen[1]));

    QCOMPARE(QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { "start" }), 0);
    m_serverDown = false;
    // Back up, the same window records again without a restart.
    QCOMPARE(record("00:04:04"), QList<QString> { "login" });
    QVERIFY(Form1->ADOConnection1->Connected());
    // The committed row survived the kill; the failed recordings left nothing.
    QCOMPARE(readingsAfter(before), (QStringList { "00:01:01", "00:04:04" }));
}

void ServerKilledTest::serverSilentDuringARecording()
{
    QCOMPARE(Form1->ADOConnection1->CommandTimeout(), 30);
    if (!Form1->ADOConnection1->Connected())
        QCOMPARE(record("00:00:00"), QList<QString> { "login" });
    const std::size_t before = rowsNow().rowCount();
    const int threads = held::threadCount();

    held::HeldServer server(held::testServerPid());
    QVERIFY(server.held());
    // The clock runs through the wait; the recording takes the reading set at the click.
    toolkit::testing::click(*Form1->B1);
    QElapsedTimer clock;
    clock.start();
    qint64 boxAfter = -1;
    QList<QString> seen;
    {
        ModalAnswerer answerer;
        answerer.then([&](Modal& modal) {
            boxAfter = clock.elapsed();
            answer(modal, &seen);
        });
        answerer.then([&seen](Modal& modal) { answer(modal, &seen); });
        Form1->L1->setCaption(u"00:05:05");
        click(*Form1->B6);
    }
    QCOMPARE(seen,
        QList<QString> {
            "The data source zuror8 did not answer within 30 seconds; the statement may still take effect when it does." });
    QVERIFY2(boxAfter >= 29900 && boxAfter < 35000, qPrintable(QString::number(boxAfter)));
    QVERIFY(!Form1->ADOConnection1->Connected());
    // The clock counted the time the window waited, and goes on.
    const auto reading = [] { return QString::fromStdU16String(Form1->L1->Caption()); };
    QTRY_VERIFY2(reading().size() == 8 && reading() >= "00:00:30", qPrintable(reading()));
    const QString shown = reading();
    QTRY_VERIFY2(reading() != shown, qPrintable(reading()));
    toolkit::testing::click(*Form1->B3);
    QCOMPARE(held::threadCount(), threads + 1);

    // Still silent: the login comes, then the attempt fails at once rather than wait on another thread.
    clock.restart();
    QCOMPARE(record("00:06:06"),
        (QList<QString> { "login", "The data source zuror8 has still not answered an earlier request." }));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(held::threadCount(), threads + 1);

    server.release();
    QTRY_COMPARE(held::threadCount(), threads);
    QCOMPARE(record("00:07:07"), QList<QString> { "login" });
    QVERIFY(Form1->ADOConnection1->Connected());
    // The server carried out the waiting insert once it went on: a recording that timed out may
    // still have landed. The one refused at once did not.
    QCOMPARE(readingsAfter(before), (QStringList { "00:05:05", "00:07:07" }));
}

void ServerKilledTest::cleanupTestCase()
{
    // The shared server must be up for whatever runs next, also when a check above failed; a held
    // one was continued on the way out of its test.
    if (m_serverDown)
        QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { "start" });
    delete Form1;
    Form1 = nullptr;
}

int main(int argc, char** argv)
{
    TApplication application;
    ServerKilledTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server_killed.moc"
