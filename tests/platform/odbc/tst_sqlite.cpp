#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

std::u16string u(const QString& s)
{
    return s.toStdU16String();
}

QStringList row(const ResultSet& result, std::size_t r)
{
    QStringList cells;
    for (std::size_t c = 0; c < result.columnCount(); ++c)
        cells << q(result.cell(r, c));
    return cells;
}

constexpr char16_t kTable[] = u"create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              u"time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT)";
const QRegularExpression kTimestamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");

} // namespace

class SqliteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void selectGivesNamesAndRows();
    void emptyResultKeepsNames();
    void manyRowsKeepEveryCell();
    void insertWithLineEnd_data();
    void insertWithLineEnd();
    void missingTable();
    void connectFailures_data();
    void connectFailures();
    void notConnected();
    void silentServerTimesOut();

private:
    QTemporaryDir m_dir;
    int m_silent = -1;
    Connection m_db;
};

void SqliteTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Accepts connections (the kernel completes them) and never says a word.
    m_silent = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(m_silent >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(bind(m_silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(listen(m_silent, 8), 0);
    QCOMPARE(getsockname(m_silent, reinterpret_cast<sockaddr*>(&address), &length), 0);

    QFile ini(m_dir.filePath("odbc.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[sw]\nDriver=SQLite3\nDatabase=%1\nTimeout=2000\n"
                      "[swnodir]\nDriver=SQLite3\nDatabase=%2\n"
                      "[swsilent]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%3\nDatabase=x\n")
                  .arg(m_dir.filePath("ranklist.db"), m_dir.filePath("missing/ranklist.db"))
                  .arg(ntohs(address.sin_port))
                  .toUtf8());
    ini.close();
    // Before the first ODBC call: the driver manager reads the user's data sources from here.
    qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
    // A name that smuggled a Database key in would create its file here.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_db.connect(u"sw", u"", u"");
}

void SqliteTest::init()
{
    m_db.execute(u"drop table if exists ranklist");
    m_db.execute(kTable);
}

void SqliteTest::cleanupTestCase()
{
    m_db.disconnect();
    if (m_silent >= 0)
        close(m_silent);
}

void SqliteTest::selectGivesNamesAndRows()
{
    const std::u16string longValue = std::u16string(5000, u'y') + u"end";
    m_db.execute(u"insert into ranklist(id, time, real_time) values(7, '2026-01-02 03:04:05', '00:00:09')");
    m_db.execute(u"insert into ranklist(id, time, real_time) values(8, '2026-01-02 03:04:06', NULL)");
    m_db.execute(u"insert into ranklist(id, time, real_time) values(9, NULL, '" + longValue + u"')");

    const ResultSet result = m_db.query(u"select * from ranklist;");
    QCOMPARE(result.columnNames(), (std::vector<std::u16string> { u"id", u"time", u"real_time" }));
    QCOMPARE(result.columnCount(), std::size_t(3));
    QCOMPARE(result.rowCount(), std::size_t(3));
    QCOMPARE(row(result, 0), (QStringList { "7", "2026-01-02 03:04:05", "00:00:09" }));
    QCOMPARE(row(result, 1), (QStringList { "8", "2026-01-02 03:04:06", "" }));
    QCOMPARE(row(result, 2), (QStringList { "9", "", q(longValue) }));
}

void SqliteTest::emptyResultKeepsNames()
{
    const ResultSet result = m_db.query(u"select * from ranklist;");
    QCOMPARE(result.columnNames(), (std::vector<std::u16string> { u"id", u"time", u"real_time" }));
    QCOMPARE(result.rowCount(), std::size_t(0));
}

void SqliteTest::manyRowsKeepEveryCell()
{
    // Enough text to fill many storage blocks, with NULLs and cells longer than a block among them.
    constexpr int kRows = 2500;
    m_db.execute(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500) "
                 u"INSERT INTO ranklist(id, time, real_time) SELECT x, NULL, CASE "
                 u"WHEN x % 97 = 0 THEN NULL "
                 u"WHEN x % 500 = 0 THEN replace(printf('%*s', 40000, ''), ' ', 'Z') || x "
                 u"ELSE x || ':' || replace(printf('%*s', x % 300, ''), ' ', char(65 + x % 26)) END FROM n");
    const ResultSet result = m_db.query(u"select * from ranklist;");
    QCOMPARE(result.rowCount(), std::size_t(kRows));
    for (int x = 1; x <= kRows; ++x) {
        QString expected;
        if (x % 500 == 0)
            expected = QString(40000, 'Z') + QString::number(x);
        else if (x % 97 != 0)
            expected = QString::number(x) + ':' + QString(x % 300, QChar('A' + x % 26));
        const std::size_t r = static_cast<std::size_t>(x - 1);
        QCOMPARE(q(result.cell(r, 0)), QString::number(x));
        QCOMPARE(q(result.cell(r, 1)), QString());
        QCOMPARE(q(result.cell(r, 2)), expected);
    }
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, result.cell(kRows, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, result.cell(0, 3));
}

void SqliteTest::insertWithLineEnd_data()
{
    QTest::addColumn<QString>("reading");
    QTest::newRow("empty") << "";
    QTest::newRow("cleared") << "00:00:00";
    QTest::newRow("running") << "01:02:33";
}

void SqliteTest::insertWithLineEnd()
{
    QFETCH(QString, reading);
    // The query joins its lines each with CR LF, so the driver gets the statement with one.
    const std::u16string statement = records::FormatInsertStatement(u(reading)) + u"\r\n";
    m_db.execute(statement);
    m_db.execute(statement);
    const ResultSet result = m_db.query(u"select * from ranklist;");
    QCOMPARE(result.rowCount(), std::size_t(2));
    for (std::size_t r = 0; r < 2; ++r) {
        QCOMPARE(q(result.cell(r, 0)), QString::number(r + 1));
        QVERIFY2(kTimestamp.match(q(result.cell(r, 1))).hasMatch(), qPrintable(q(result.cell(r, 1))));
        QCOMPARE(q(result.cell(r, 2)), reading);
    }
}

void SqliteTest::missingTable()
{
    m_db.execute(u"drop table ranklist");
    QCOMPARE(
        failure<EOleException>([&] { m_db.query(u"select * from ranklist;"); }), "[SQLite]no such table: ranklist (1)");
    QCOMPARE(failure<EOleException>([&] { m_db.execute(records::FormatInsertStatement(u"00:00:01") + u"\r\n"); }),
        "[SQLite]no such table: ranklist (1)");
    // A rejected statement leaves the connection as it was.
    QVERIFY(m_db.connected());
    m_db.execute(kTable);
    QCOMPARE(m_db.query(u"select * from ranklist;").rowCount(), std::size_t(0));
}

void SqliteTest::connectFailures_data()
{
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("message");
    const QString notFound = "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
    QTest::newRow("no such data source") << "sw_none" << notFound;
    QTest::newRow("empty name") << "" << notFound;
    QTest::newRow("name in braces") << "{sw}" << notFound;
    QTest::newRow("name with a key after it") << "sw;Database=evil.db" << notFound;
    QTest::newRow("a connection text as the name") << "DSN=sw;Database=evil.db" << notFound;
    QTest::newRow("database folder missing") << "swnodir"
                                             << "[unixODBC][SQLite]connect failed";
}

void SqliteTest::connectFailures()
{
    QFETCH(QString, dsn);
    QFETCH(QString, message);
    const std::u16string password = u"Secret-Pw-42";
    Connection connection;
    QCOMPARE(failure<EDatabaseError>([&] { connection.connect(u(dsn), u"root", password); }), message);
    QVERIFY(!connection.connected());
    QVERIFY(!QFile::exists(m_dir.filePath("evil.db")));
    // The failed attempt leaves the object fit for the next one.
    connection.connect(u"sw", u"root", password);
    QVERIFY(connection.connected());
}

void SqliteTest::notConnected()
{
    Connection connection;
    const QString closed = "The connection to the data source is not open";
    QCOMPARE(failure<EDatabaseError>([&] { connection.execute(u"select 1"); }), closed);
    connection.connect(u"sw", u"", u"");
    QCOMPARE(connection.query(u"select 1 as one").columnNames(), (std::vector<std::u16string> { u"one" }));
    connection.disconnect();
    QVERIFY(!connection.connected());
    QCOMPARE(failure<EDatabaseError>([&] { connection.query(u"select 1"); }), closed);
}

void SqliteTest::silentServerTimesOut()
{
    const int threads = held::threadCount();
    const int sockets = held::socketCount();
    Connection connection;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failure<EDatabaseError>([&] { connection.connect(u"swsilent", u"root", u"pw", 2); }),
        "The data source swsilent did not answer within 2 seconds");
    const qint64 waited = clock.elapsed();
    // It waited for the answer, and no longer than the timeout allows.
    QVERIFY2(waited >= 1900 && waited < 4000, qPrintable(QString::number(waited)));
    QVERIFY(!connection.connected());
    // The attempt goes on waiting on a thread of its own, with its socket.
    QCOMPARE(held::threadCount(), threads + 1);
    QCOMPARE(held::socketCount(), sockets + 1);

    // Meanwhile every attempt of this connection fails at once, even to another data source, and
    // starts no thread of its own.
    for (int i = 0; i < 3; ++i) {
        clock.restart();
        QCOMPARE(failure<EDatabaseError>([&] { connection.connect(u"sw", u"", u""); }),
            "The data source swsilent has still not answered an earlier request");
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(held::threadCount(), threads + 1);
    }
    // The bound is per connection: another one waits, and leaves its own attempt behind.
    Connection another;
    QCOMPARE(failure<EDatabaseError>([&] { another.connect(u"swsilent", u"root", u"pw", 1); }),
        "The data source swsilent did not answer within 1 second");
    QCOMPARE(held::threadCount(), threads + 2);

    // The server lets go (closing the listener resets the links it holds): both attempts come back
    // from the driver, their threads end and their sockets close, and the connection works again.
    close(m_silent);
    m_silent = -1;
    QVERIFY(held::waitUntil([&] { return held::threadCount() == threads; }, 5000));
    QCOMPARE(held::socketCount(), sockets - 1);
    connection.connect(u"sw", u"", u"");
    QCOMPARE(connection.query(u"select * from ranklist;").columnCount(), std::size_t(3));
}

QTEST_APPLESS_MAIN(SqliteTest)
#include "tst_sqlite.moc"
