#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <optional>

#include "support/temp_data_source.h"
#include "platform/odbc.h"
#include "window_child.h"

using namespace Qt::StringLiterals;

namespace {

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

const char* const kMariadbVariables[] = { "STOPWATCH_TEST_MARIADB_ODBCINI", "STOPWATCH_TEST_MARIADB_USER",
    "STOPWATCH_TEST_MARIADB_PASSWORD", "STOPWATCH_TEST_MARIADB_SOCKET", "STOPWATCH_TEST_MARIADB_CONTROL" };

// The table the window reads, over SQLite (a data source of the test's own) or over the MariaDB
// test server, and what a child needs to log in to it.
class Database
{
public:
    Database(bool mariadb, bool withTable)
        : m_mariadb(mariadb)
    {
        if (!m_mariadb) {
            m_sqlite.emplace(withTable);
            return;
        }
        qputenv("ODBCINI", qgetenv("STOPWATCH_TEST_MARIADB_ODBCINI"));
        qputenv("XDG_CONFIG_HOME", m_config.filePath(u"config"_s).toUtf8());
        if (!withTable) {
            execute(u"rename table ranklist to ranklist_hidden");
            m_renamed = true;
        }
    }
    ~Database()
    {
        if (m_renamed)
            execute(u"rename table ranklist_hidden to ranklist");
    }

    void execute(const std::u16string& statement)
    {
        if (m_sqlite)
            return m_sqlite->execute(statement);
        platform::odbc::Connection connection;
        connect(connection);
        connection.execute(statement);
    }

    platform::odbc::ResultSet rows()
    {
        if (m_sqlite)
            return m_sqlite->rows();
        platform::odbc::Connection connection;
        connect(connection);
        return connection.query(u"select * from ranklist");
    }

    QStringList readings()
    {
        const platform::odbc::ResultSet result = rows();
        QStringList list;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            list.append(q(result.cell(r, 2)));
        return list;
    }

    // The grid's view of the table: id and time of each row, in the table's order.
    QJsonArray gridRows()
    {
        const platform::odbc::ResultSet result = rows();
        QJsonArray list;
        for (std::size_t r = 0; r < result.rowCount(); ++r)
            list.append(QJsonArray { q(result.cell(r, 0)), q(result.cell(r, 1)) });
        return list;
    }

    // The SQLite driver ignores the account; the server's is not the design's "root", so it is typed.
    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (m_mariadb) {
            env.insert(u"RANKLIST_USER"_s, qEnvironmentVariable("STOPWATCH_TEST_MARIADB_USER"));
            env.insert(u"RANKLIST_PASSWORD"_s, qEnvironmentVariable("STOPWATCH_TEST_MARIADB_PASSWORD"));
        } else {
            env.insert(u"RANKLIST_PASSWORD"_s, u"typed-secret"_s);
        }
        return env;
    }

    void writeSetting(const QByteArray& connectionString)
    {
        if (m_sqlite)
            return m_sqlite->writeSetting(connectionString);
        QDir().mkpath(m_config.filePath(u"config/stopwatch"_s));
        QFile file(m_config.filePath(u"config/stopwatch/stopwatch.ini"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\nConnectionString=\"" + connectionString + "\"\n");
    }

private:
    static void connect(platform::odbc::Connection& connection)
    {
        connection.connect(u"zuror8", qEnvironmentVariable("STOPWATCH_TEST_MARIADB_USER").toStdU16String(),
            qEnvironmentVariable("STOPWATCH_TEST_MARIADB_PASSWORD").toStdU16String(), 5);
    }

    bool m_mariadb;
    std::optional<TempDataSource> m_sqlite;
    QTemporaryDir m_config;
    bool m_renamed = false;
};

// What one start of the window saw, and the statements that reached the driver (from a unixODBC
// trace of the child alone: the program needs no switch of its own to be watched).
struct WindowRun
{
    QJsonObject report;
    QStringList statements;
    QString output;

    QJsonArray modals() const { return report[u"modals"_s].toArray(); }
    QString kinds() const
    {
        QStringList list;
        for (const QJsonValue& modal : modals())
            list.append(modal[u"kind"_s].toString());
        return list.join(u' ');
    }
    QJsonArray of(const QString& kind) const
    {
        QJsonArray list;
        for (const QJsonValue& modal : modals())
            if (modal[u"kind"_s].toString() == kind)
                list.append(modal);
        return list;
    }
    int count(const QString& statement) const { return int(statements.count(statement)); }
};

QStringList tracedStatements(const QString& traceFile)
{
    QFile file(traceFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression statement(
        u"\\tSQL = \\[(.*?)\\]\\[length = "_s, QRegularExpression::DotMatchesEverythingOption);
    QStringList list;
    for (const auto& match : statement.globalMatch(QString::fromUtf8(file.readAll())))
        list.append(match.captured(1));
    return list;
}

} // namespace

class RanklistTest : public QObject
{
    Q_OBJECT

public:
    explicit RanklistTest(bool mariadb)
        : m_mariadb(mariadb)
    {
    }

private slots:
    void initTestCase();
    void startWithTheRightPassword_data();
    void startWithTheRightPassword();
    void failedLogins_data();
    void failedLogins();
    void missingTable();
    void b6RecordsTheReadingOfTheClick_data();
    void b6RecordsTheReadingOfTheClick();
    void b6AfterAFailedStart_data();
    void b6AfterAFailedStart();
    void serverStoppedMidRun();
    void loginDialogAsDesigned();
    void loginStartsFromTheSetting_data();
    void loginStartsFromTheSetting();
    void timer2TicksWhileTheLoginIsOpen();

private:
    WindowRun startWindow(const Database& database, const QString& logins, const QString& actions);
    void verifyReport(const WindowRun& run);
    void verifyKinds(const WindowRun& run, const QString& kinds);
    void verifyErrorBoxes(const WindowRun& run, const QRegularExpression& text);
    void serverControl(const QString& command);
    bool serverAnswers();

    bool m_mariadb;
    QString m_odbcinst;
};

void RanklistTest::initTestCase()
{
    if (m_mariadb) {
        for (const char* name : kMariadbVariables)
            if (!qEnvironmentVariableIsSet(name))
                QSKIP("no MariaDB test server: run through scripts/test (STOPWATCH_TEST_MARIADB_* unset)");
    }
    QFile odbcinst(u"/etc/odbcinst.ini"_s);
    if (!odbcinst.open(QIODevice::ReadOnly))
        QSKIP("no /etc/odbcinst.ini: the ODBC drivers are not installed");
    m_odbcinst = QString::fromUtf8(odbcinst.readAll());
}

WindowRun RanklistTest::startWindow(const Database& database, const QString& logins, const QString& actions)
{
    // The drivers of the system, with a trace into a file of this run.
    QTemporaryDir sysini;
    QFile ini(sysini.filePath(u"odbcinst.ini"_s));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(ini.fileName()));
    ini.write(u"[ODBC]\nTrace=Yes\nTraceFile=%1\n\n%2"_s.arg(sysini.filePath(u"trace.log"_s), m_odbcinst).toUtf8());
    ini.close();

    QProcessEnvironment env = database.childEnvironment();
    env.insert(u"ODBCSYSINI"_s, sysini.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChildArgument), logins, actions });
    WindowRun run;
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromUtf8(child.readAll());
    for (const QString& line : run.output.split(u'\n'))
        if (line.startsWith(QLatin1String(kReportPrefix)))
            run.report = QJsonDocument::fromJson(line.mid(int(std::strlen(kReportPrefix))).toUtf8()).object();
    run.statements = tracedStatements(sysini.filePath(u"trace.log"_s));
    return run;
}

void RanklistTest::verifyReport(const WindowRun& run)
{
    QVERIFY2(!run.report.isEmpty(), qPrintable(u"the window's process gave no report:\n"_s + run.output));
    const QJsonArray failures = run.report[u"failures"_s].toArray();
    QVERIFY2(failures.isEmpty(), qPrintable(QJsonDocument(failures).toJson()));
    QCOMPARE(run.report[u"unusedLogins"_s].toArray(), QJsonArray());
    QCOMPARE(run.report[u"visibleAfterCreate"_s].toBool(), false);
    QCOMPARE(run.report[u"headers"_s].toArray(), (QJsonArray { u"id"_s, u"time"_s }));
    for (const QJsonValue& login : run.of(u"login"_s)) {
        // Every attempt starts from the setting, whatever was typed into an earlier dialog.
        QCOMPARE(login[u"password"_s].toString(), QString());
        QCOMPARE(login[u"database"_s].toString(), u"ADOConnection1"_s);
    }
}

void RanklistTest::verifyKinds(const WindowRun& run, const QString& kinds)
{
    QVERIFY2(run.kinds() == kinds,
        qPrintable(u"modal windows \""_s + run.kinds() + u"\", not \""_s + kinds + u"\":\n"_s
            + QString::fromUtf8(QJsonDocument(run.modals()).toJson())));
}

void RanklistTest::verifyErrorBoxes(const WindowRun& run, const QRegularExpression& text)
{
    for (const QJsonValue& box : run.of(u"box"_s)) {
        QCOMPARE(box[u"caption"_s].toString(), run.report[u"title"_s].toString());
        QVERIFY(box[u"error"_s].toBool());
        QCOMPARE(box[u"buttons"_s].toInt(), 1);
        const QString message = box[u"text"_s].toString();
        QVERIFY2(text.match(message).hasMatch(), qPrintable(message));
    }
}

void RanklistTest::serverControl(const QString& command)
{
    QCOMPARE(QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { command }), 0);
}

bool RanklistTest::serverAnswers()
{
    return QProcess::execute(u"mariadb-admin"_s,
               { u"--no-defaults"_s, u"--socket"_s, qEnvironmentVariable("STOPWATCH_TEST_MARIADB_SOCKET"),
                   u"--connect-timeout=2"_s, u"-uroot"_s, u"ping"_s })
        == 0;
}

const QString kSelect = u"select * from ranklist;\r\n"_s;

QString insertOf(const QString& reading)
{
    return u"insert into ranklist(real_time) values('"_s + reading + u"')\r\n"_s;
}

void RanklistTest::startWithTheRightPassword_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("OK clicked") << u"ok"_s;
    QTest::newRow("Enter pressed") << u"enter"_s;
}

void RanklistTest::startWithTheRightPassword()
{
    QFETCH(QString, answer);
    Database database(m_mariadb, true);
    database.execute(u"insert into ranklist(real_time) values('00:00:07')");
    database.execute(u"insert into ranklist(real_time) values('01:02:03')");

    const WindowRun run = startWindow(database, answer, {});
    verifyReport(run);
    verifyKinds(run, u"login"_s);
    const QJsonValue login = run.modals()[0];
    QCOMPARE(login[u"user"_s].toString(), u"root"_s);
    QCOMPARE(login[u"focus"_s].toString(), u"Password"_s);
    QCOMPARE(login[u"mainWindowVisible"_s].toBool(), false);

    QCOMPARE(run.report[u"grid"_s].toArray(), database.gridRows());
    QVERIFY(run.report[u"grid"_s].toArray().size() >= 2);
    // Once while the window is loaded, once more in FormCreate.
    QCOMPARE(run.count(kSelect), 2);
    QCOMPARE(run.statements.size(), 2);
    QCOMPARE(run.report[u"topmost"_s].toBool(), true);
    QCOMPARE(run.report[u"screenSaverCalls"_s].toInt(), 1);
}

void RanklistTest::failedLogins_data()
{
    QTest::addColumn<QString>("logins");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("started"); // FormCreate ran to its end

    const QString cancelled = u"^Login cancelled\\.$"_s;
    const QString three = u"login box login box login box"_s;
    QTest::newRow("Cancel in every dialog") << u"cancel,cancel,cancel"_s << three << cancelled << false;
    QTest::newRow("Esc in every dialog") << u"esc,esc,esc"_s << three << cancelled << false;
    if (m_mariadb)
        QTest::newRow("wrong password in every dialog")
            << u"wrong,wrong,wrong"_s << three
            << u"^\\[unixODBC\\]\\[ma-[0-9.]+\\]Access denied for user 'stopwatch'@'localhost' \\(using password: YES\\)$"_s
            << false;
    QTest::newRow("OK in the query's dialog") << u"cancel,ok"_s << u"login box login"_s << cancelled << true;
    QTest::newRow("OK in FormCreate's dialog")
        << u"cancel,esc,ok"_s << u"login box login box login"_s << cancelled << true;
}

void RanklistTest::failedLogins()
{
    QFETCH(QString, logins);
    QFETCH(QString, kinds);
    QFETCH(QString, boxText);
    QFETCH(bool, started);
    Database database(m_mariadb, true);
    database.execute(u"insert into ranklist(real_time) values('00:00:07')");

    const WindowRun run = startWindow(database, logins, {});
    verifyReport(run);
    verifyKinds(run, kinds);
    verifyErrorBoxes(run, QRegularExpression(boxText));
    for (const QJsonValue& login : run.of(u"login"_s)) {
        QCOMPARE(login[u"user"_s].toString(), u"root"_s);
        QCOMPARE(login[u"focus"_s].toString(), u"Password"_s);
    }
    if (started) {
        QCOMPARE(run.report[u"grid"_s].toArray(), database.gridRows());
        QCOMPARE(run.count(kSelect), 2);
    } else {
        QCOMPARE(run.report[u"grid"_s].toArray(), QJsonArray());
        QCOMPARE(run.statements, QStringList());
    }
    QCOMPARE(run.report[u"topmost"_s].toBool(), started);
    QCOMPARE(run.report[u"screenSaverCalls"_s].toInt(), started ? 1 : 0);
}

void RanklistTest::missingTable()
{
    Database database(m_mariadb, false);
    const WindowRun run = startWindow(database, u"ok"_s, {});
    verifyReport(run);
    // Connected at the first dialog: the query's open and FormCreate's retry fail without another.
    verifyKinds(run, u"login box box"_s);
    verifyErrorBoxes(run,
        QRegularExpression(m_mariadb ? u"Table 'stopwatch_test\\.ranklist' doesn't exist\\.$"_s
                                     : u"^\\[SQLite\\]no such table: ranklist \\(1\\)\\.?$"_s));
    QCOMPARE(run.count(kSelect), 2);
    QCOMPARE(run.report[u"grid"_s].toArray(), QJsonArray());
    QCOMPARE(run.report[u"topmost"_s].toBool(), false);
    QCOMPARE(run.report[u"screenSaverCalls"_s].toInt(), 0);
}

void RanklistTest::b6RecordsTheReadingOfTheClick_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("recorded");

    QTest::newRow("before the first run") << u"b6 run tick=1000 wait=00:00:01"_s << QStringList { u""_s };
    QTest::newRow("after a clear") << u"run tick=2000 wait=00:00:02 end end b6"_s << QStringList { u"00:00:00"_s };
    QTest::newRow("while running") << u"run tick=3723000 wait=01:02:03 b6 tick=1000 wait=01:02:04"_s
                                   << QStringList { u"01:02:03"_s };
    QTest::newRow("after the end") << u"run tick=5000 wait=00:00:05 end b6"_s << QStringList { u"00:00:05"_s };
    QTest::newRow("two clicks, two rows")
        << u"b6 run tick=2000 wait=00:00:02 b6 end"_s << QStringList { u""_s, u"00:00:02"_s };
}

void RanklistTest::b6RecordsTheReadingOfTheClick()
{
    QFETCH(QString, actions);
    QFETCH(QStringList, recorded);
    Database database(m_mariadb, true);
    database.execute(u"insert into ranklist(real_time) values('00:00:07')");
    const QStringList before = database.readings();

    const WindowRun run = startWindow(database, u"ok"_s, actions);
    verifyReport(run);
    verifyKinds(run, u"login"_s); // connected since the start: no dialog at the click
    QCOMPARE(run.report[u"clicked"_s].toArray(), QJsonArray::fromStringList(recorded));

    QStringList inserts;
    for (const QString& reading : recorded)
        inserts.append(insertOf(reading));
    QCOMPARE(run.statements, (QStringList { kSelect, kSelect } + inserts));
    QCOMPARE(database.readings(), before + recorded);

    // The grid emptied at the click and stayed empty through the rest of the run.
    QJsonArray empty;
    for (qsizetype i = 0; i < recorded.size(); ++i)
        empty.append(0);
    QCOMPARE(run.report[u"gridAfterB6"_s].toArray(), empty);
    QCOMPARE(run.report[u"grid"_s].toArray(), QJsonArray());

    const WindowRun next = startWindow(database, u"ok"_s, {});
    verifyReport(next);
    QCOMPARE(next.report[u"grid"_s].toArray(), database.gridRows());
    QCOMPARE(next.report[u"grid"_s].toArray().size(), before.size() + recorded.size());
}

void RanklistTest::b6AfterAFailedStart_data()
{
    QTest::addColumn<QString>("logins");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QStringList>("recorded");

    const QString failedStart = u"cancel,cancel,cancel,"_s;
    const QString threeBoxes = u"login box login box login box "_s;
    QTest::newRow("OK at the click") << failedStart + u"ok"_s << u"b6"_s << threeBoxes + u"login"_s
                                     << QStringList { u""_s };
    QTest::newRow("Cancel at the click") << failedStart + u"cancel"_s << u"b6"_s << threeBoxes + u"login box"_s
                                         << QStringList {};
    // The clock goes on in the dialog; the row holds what L1 showed at the click.
    QTest::newRow("clock ticking in the dialog") << failedStart + u"tick+ok"_s << u"run tick=1000 wait=00:00:01 b6"_s
                                                 << threeBoxes + u"login"_s << QStringList { u"00:00:01"_s };
}

void RanklistTest::b6AfterAFailedStart()
{
    QFETCH(QString, logins);
    QFETCH(QString, actions);
    QFETCH(QString, kinds);
    QFETCH(QStringList, recorded);
    Database database(m_mariadb, true);
    const QStringList before = database.readings();

    const WindowRun run = startWindow(database, logins, actions);
    verifyReport(run);
    verifyKinds(run, kinds);
    verifyErrorBoxes(run, QRegularExpression(u"^Login cancelled\\.$"_s));
    QCOMPARE(run.report[u"clicked"_s].toArray().size(), 1);
    QCOMPARE(database.readings(), before + recorded);
    QCOMPARE(run.statements, recorded.isEmpty() ? QStringList() : QStringList { insertOf(recorded[0]) });
    QCOMPARE(run.report[u"grid"_s].toArray(), QJsonArray());

    const QJsonValue atClick = run.of(u"login"_s).last();
    QCOMPARE(atClick[u"user"_s].toString(), u"root"_s);
    if (atClick[u"readingChanged"_s].isBool()) {
        QVERIFY(atClick[u"readingChanged"_s].toBool());
        QCOMPARE(atClick[u"readingInDialog"_s].toString(), u"00:00:05"_s);
    }
}

void RanklistTest::serverStoppedMidRun()
{
    QVERIFY2(m_mariadb, "a case of the MariaDB run only");
    Database database(m_mariadb, true);
    const QStringList before = database.readings();

    const auto restart = qScopeGuard([this] {
        if (!serverAnswers())
            serverControl(u"start"_s);
    });
    // The click after the stop finds the link lost and closes it; each later one connects anew
    // through the dialog: once to the server still down, once to the server back up.
    const WindowRun run = startWindow(database, u"ok,ok,ok"_s,
        u"run tick=1000 wait=00:00:01 b6 stop tick=1000 wait=00:00:02 b6 b6 start tick=1000 wait=00:00:03 b6"_s);
    verifyReport(run);
    verifyKinds(run, u"login box login box login"_s);
    const QJsonArray boxes = run.of(u"box"_s);
    const QString lost = boxes[0][u"text"_s].toString();
    QVERIFY2(
        QRegularExpression(u"^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection).*\\.$"_s).match(lost).hasMatch(),
        qPrintable(lost));
    const QString down = boxes[1][u"text"_s].toString();
    QVERIFY2(QRegularExpression(u"^\\[unixODBC\\]\\[ma-[0-9.]+\\]Can't connect to local server through socket "_s)
                 .match(down)
                 .hasMatch(),
        qPrintable(down));
    verifyErrorBoxes(run, QRegularExpression(u"\\S"_s));
    QCOMPARE(run.report[u"clicked"_s].toArray(),
        (QJsonArray { u"00:00:01"_s, u"00:00:02"_s, u"00:00:02"_s, u"00:00:03"_s }));
    // The connect that failed sent nothing; the reconnected window's insert reached the driver.
    QCOMPARE(run.statements,
        (QStringList { kSelect, kSelect, insertOf(u"00:00:01"_s), insertOf(u"00:00:02"_s), insertOf(u"00:00:03"_s) }));
    QCOMPARE(database.readings(), before + QStringList({ u"00:00:01"_s, u"00:00:03"_s }));

    const WindowRun next = startWindow(database, u"ok"_s, {});
    verifyReport(next);
    verifyKinds(next, u"login"_s);
    QCOMPARE(next.report[u"grid"_s].toArray(), database.gridRows());
    QCOMPARE(next.report[u"grid"_s].toArray().size(), before.size() + 2);
}

void RanklistTest::loginDialogAsDesigned()
{
    Database database(m_mariadb, true);
    const WindowRun run = startWindow(database, u"probe+ok"_s, {});
    verifyReport(run);
    verifyKinds(run, u"login"_s);
    const QJsonValue login = run.modals()[0];
    QCOMPARE(login[u"title"_s].toString(), u"Database Login"_s);
    QStringList labels;
    for (const QJsonValue& label : login[u"labels"_s].toArray())
        labels.append(label.toString());
    labels.sort();
    QCOMPARE(labels,
        (QStringList { u"&Password: > Password"_s, u"&User Name: > UserName"_s, u"ADOConnection1"_s, u"Database:"_s }));
    QCOMPARE(login[u"ok"_s].toString(), u"&OK/default"_s);
    QCOMPARE(login[u"cancel"_s].toString(), u"Cancel/"_s);
    QCOMPARE(login[u"typedUser"_s].toString(), QString(31, u'u'));
    QCOMPARE(login[u"typedPassword"_s].toString(), QString(31, u'p'));
    QVERIFY(login[u"masked"_s].toBool());
    QCOMPARE(login[u"shownPassword"_s].toString(), QString(31, u'*'));
    QVERIFY(login[u"applicationModal"_s].toBool());
    QVERIFY(login[u"parentless"_s].toBool());
    QCOMPARE(login[u"mainWindowVisible"_s].toBool(), false);
    QVERIFY2(login[u"centreOffset"_s].toInt() <= 1, qPrintable(QString::number(login[u"centreOffset"_s].toInt())));
    // The probe's overlong typing was replaced before OK: the start went on connected.
    QCOMPARE(run.count(kSelect), 2);
}

void RanklistTest::loginStartsFromTheSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no setting file: the design's") << QByteArray() << u"root"_s << u"Password"_s;
    QTest::newRow("no User ID pair") << QByteArray("Provider=MSDASQL.1;Data Source=zuror8") << QString()
                                     << u"UserName"_s;
    QTest::newRow("another user") << QByteArray("Provider=MSDASQL.1;user id=alice;Data Source=zuror8") << u"alice"_s
                                  << u"Password"_s;
    QTest::newRow("User ID last, no ; after it")
        << QByteArray("Provider=MSDASQL.1;Data Source=zuror8;User ID=bob") << QString() << u"UserName"_s;
}

void RanklistTest::loginStartsFromTheSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, user);
    QFETCH(QString, focus);
    Database database(m_mariadb, true);
    if (!setting.isEmpty())
        database.writeSetting(setting);

    const WindowRun run = startWindow(database, u"cancel,cancel,cancel"_s, {});
    verifyReport(run);
    verifyKinds(run, u"login box login box login box"_s);
    for (const QJsonValue& login : run.of(u"login"_s)) {
        QCOMPARE(login[u"user"_s].toString(), user);
        QCOMPARE(login[u"focus"_s].toString(), focus);
    }
}

void RanklistTest::timer2TicksWhileTheLoginIsOpen()
{
    Database database(m_mariadb, true);
    const WindowRun run = startWindow(database, u"blink+ok"_s, {});
    verifyReport(run);
    verifyKinds(run, u"login"_s);
    QVERIFY(run.modals()[0][u"blinked"_s].toBool());
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildArgument) == 0)
        return runWindowChild(argv[2], argv[3]);
    // "--mariadb" runs the same cases over the MariaDB test server instead of SQLite.
    bool mariadb = false;
    if (argc >= 2 && std::strcmp(argv[1], "--mariadb") == 0) {
        mariadb = true;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    QCoreApplication application(argc, argv);
    RanklistTest test(mariadb);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Over SQLite every case runs but the one that stops the MariaDB server, unless some are named.
    if (!mariadb && argc == 1) {
        const QMetaObject* meta = test.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            const QString name = QString::fromLatin1(method.name());
            if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
                && !name.startsWith(u"init"_s) && !name.startsWith(u"cleanup"_s) && !name.endsWith(u"_data"_s)
                && name != u"serverStoppedMidRun"_s)
                arguments << name;
        }
    }
    return QTest::qExec(&test, arguments);
}

#include "tst_ranklist.moc"
