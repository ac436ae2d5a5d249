#include <QtTest>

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
    // The driver has nothing more to say once the link is gone; the layer still says something.
    const QString second = failure<EOleException>([&] { connection.query(u"select * from ranklist;"); });
    QVERIFY2(
        !second.isEmpty() && !second.startsWith("no failure") && !second.startsWith("wrong kind"), qPrintable(second));

    restart.dismiss();
    control("start");
    Connection again;
    connect(again);
    const ResultSet result = again.query(u"select * from ranklist;");
    QCOMPARE(result.rowCount(), rows);
    QCOMPARE(q(result.cell(rows - 1, 2)), "00:11:22");
}

QTEST_APPLESS_MAIN(MariadbTest)
#include "test_mariadb.moc"
