#include <QtTest>

#include "support/held_server.h"
#include "support/failure.h"
#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "records/ranklist.h"

using platform::odbc::Connection;
using platform::odbc::ResultSet;

namespace {

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

std::u16string env(const char* name)
{
    return qEnvironmentVariable(name).toStdU16String();
}

const QRegularExpression kTimestamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");

} // namespace

// Runs against the private server that scripts/test starts (scripts/lib/mariadb.sh).
class MariadbTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrongPassword();
    void insertAndSelect_data();
    void insertAndSelect();
    void missingTable();
    void serverStoppedMidRun();
    void silentServer();
    void cleanupTestCase();

private:
    void control(const QString& command);
    void connect(Connection& connection);

    std::u16string m_dsn;
    std::u16string m_user;
    std::u16string m_password;
};

void MariadbTest::initTestCase()
{
    for (const char* name : { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_DSN",
             "STOPWATCH_TEST_MARIADB_USER", "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_CONTROL" }) {
        if (!qEnvironmentVariableIsSet(name))
            QSKIP("no test server: run through scripts/test");
    }
    qputenv("ODBCINI", qgetenv("STOPWATCH_TEST_MARIADB_ODBCINI"));
    m_dsn = env("STOPWATCH_TEST_MARIADB_DSN");
    m_user = env("STOPWATCH_TEST_MARIADB_USER");
    m_password = env("STOPWATCH_TEST_MARIADB_PASSWORD");
}

void MariadbTest::control(const QString& command)
{
    QCOMPARE(QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { command }), 0);
}

void MariadbTest::connect(Connection& connection)
{
    connection.connect(m_dsn, m_user, m_password, 5);
    QVERIFY(connection.connected());
}

void MariadbTest::wrongPassword()
{
    Connection connection;
    const std::u16string wrong = u"Wrong-" + m_password;
    const QString message = failure<EDatabaseError>([&] { connection.connect(m_dsn, m_user, wrong); });
    QVERIFY2(QRegularExpression("^\\[unixODBC\\]\\[ma-[0-9.]+\\]Access denied for user 'stopwatch'@'localhost' "
                                "\\(using password: YES\\)$")
                 .match(message)
                 .hasMatch(),
        qPrintable(message));
    QVERIFY(!message.contains(q(m_password)));
    QVERIFY(!connection.connected());
}

void MariadbTest::insertAndSelect_data()
{
    QTest::addColumn<QString>("reading");
    QTest::newRow("empty") << "";
    QTest::newRow("cleared") << "00:00:00";
    QTest::newRow("running") << "01:02:33";
}

void MariadbTest::insertAndSelect()
{
    QFETCH(QString, reading);
    Connection connection;
    connect(connection);
    const std::size_t before = connection.query(u"select * from ranklist;").rowCount();
    connection.execute(records::FormatInsertStatement(reading.toStdU16String()) + u"\r\n");
    const ResultSet result = connection.query(u"select * from ranklist;");
    QCOMPARE(result.columnNames(), (std::vector<std::u16string> { u"id", u"time", u"real_time" }));
    QCOMPARE(result.rowCount(), before + 1);
    const ResultSet last = connection.query(u"select * from ranklist where id = (select max(id) from ranklist);");
    QCOMPARE(last.rowCount(), std::size_t(1));
    QVERIFY2(kTimestamp.match(q(last.cell(0, 1))).hasMatch(), qPrintable(q(last.cell(0, 1))));
    QCOMPARE(q(last.cell(0, 2)), reading);
}

void MariadbTest::missingTable()
{
    Connection connection;
    connect(connection);
    const QString message = failure<EOleException>([&] { connection.query(u"select * from nosuch;"); });
    QVERIFY2(message.endsWith("Table 'stopwatch_test.nosuch' doesn't exist"), qPrintable(message));
}

void MariadbTest::serverStoppedMidRun()
{
    Connection connection;
    connect(connection);
    connection.execute(records::FormatInsertStatement(u"00:11:22") + u"\r\n");
    const std::size_t rows = connection.query(u"select * from ranklist;").rowCount();

    control("stop");
    // Started again whatever happens below, for the tests that follow.
    auto restart = qScopeGuard([this] { control("start"); });
    const QString first
        = failure<EOleException>([&] { connection.execute(records::FormatInsertStatement(u"00:11:23") + u"\r\n"); });
    QVERIFY2(QRegularExpression("^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection)").match(first).hasMatch(),
        qPrintable(first));
    // The link is known lost, so the connection closed itself: the next use must connect anew.
    QVERIFY(!connection.connected());
    QCOMPARE(failure<EDatabaseError>([&] { connection.query(u"select * from ranklist;"); }),
        "The connection to the data source is not open");
    const QString down = failure<EDatabaseError>([&] { connection.connect(m_dsn, m_user, m_password, 5); });
    QVERIFY2(QRegularExpression("^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket ")
                 .match(down)
                 .hasMatch(),
        qPrintable(down));

    restart.dismiss();
    control("start");
    connect(connection);
    const ResultSet result = connection.query(u"select * from ranklist;");
    QCOMPARE(result.rowCount(), rows);
    QCOMPARE(q(result.cell(rows - 1, 2)), "00:11:22");
}

void MariadbTest::silentServer()
{
    Connection first;
    Connection second;
    connect(first);
    connect(second);
    const int threads = held::threadCount();
    const int sockets = held::socketCount();
    const std::u16string count = u"select count(*) from information_schema.processlist where user = '" + m_user + u"';";
    QCOMPARE(q(first.query(count).cell(0, 0)), "2");

    held::HeldServer server(held::testServerPid());
    QVERIFY(server.held());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failure<EOleException>([&] { first.execute(u"select 1", 1); }),
        "The data source zuror8 did not answer within 1 second; the statement may still take effect when it does");
    QVERIFY2(clock.elapsed() >= 950 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // An answer may still come, so the link is as good as lost: closed, its call left on its thread.
    QVERIFY(!first.connected());
    QCOMPARE(held::threadCount(), threads + 1);
    for (int i = 0; i < 3; ++i) {
        clock.restart();
        QCOMPARE(failure<EDatabaseError>([&] { first.connect(m_dsn, m_user, m_password, 1); }),
            "The data source zuror8 has still not answered an earlier request");
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    }
    QCOMPARE(held::threadCount(), threads + 1);
    // A fetch is bounded as well, and a login to the silent server, each by its own connection.
    QCOMPARE(failure<EOleException>([&] { second.query(u"select * from ranklist;", 1); }),
        "The data source zuror8 did not answer within 1 second; the statement may still take effect when it does");
    Connection third;
    QCOMPARE(failure<EDatabaseError>([&] { third.connect(m_dsn, m_user, m_password, 1); }),
        "The data source zuror8 did not answer within 1 second");
    QCOMPARE(held::threadCount(), threads + 3);

    // Once the server goes on, every call left waiting comes back and lets go of its link.
    server.release();
    QVERIFY(held::waitUntil([&] { return held::threadCount() == threads; }, 5000));
    QVERIFY(held::waitUntil([&] { return held::socketCount() == sockets - 2; }, 5000));
    connect(first);
    QVERIFY(held::waitUntil([&] { return first.query(count).cell(0, 0) == u"1"; }, 5000));
    QCOMPARE(first.query(u"select 1 as one").columnNames(), (std::vector<std::u16string> { u"one" }));
}

void MariadbTest::cleanupTestCase()
{
    // A held server was continued on the way out of its test; one stopped by a failed check is started.
    if (qEnvironmentVariableIsSet("STOPWATCH_TEST_MARIADB_CONTROL"))
        QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { "start" });
}

QTEST_APPLESS_MAIN(MariadbTest)
#include "tst_mariadb.moc"
