#include <QtTest>

#include "platform/odbc.h"
#include "records/ranklist.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// prepare_embedded_data_source of scripts/lib/embedded_dsn.sh, run as scripts/run runs it.
class EmbeddedTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createsDataSource_data();
    void createsDataSource();
    void leavesExistingOnesAlone_data();
    void leavesExistingOnesAlone();

private:
    int prepare(const QProcessEnvironment& environment);
    QProcessEnvironment environment() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void EmbeddedTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("home");
    QDir(m_dir->path()).mkpath("sys");
    // The real driver list, beside an empty system data source file of the test's own.
    QVERIFY(QFile::copy("/etc/odbcinst.ini", m_dir->filePath("sys/odbcinst.ini")));
    writeFile(m_dir->filePath("sys/odbc.ini"), "");
}

QProcessEnvironment EmbeddedTest::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ODBCINI", m_dir->filePath("user.ini"));
    environment.insert("ODBCSYSINI", m_dir->filePath("sys"));
    environment.insert("HOME", m_dir->filePath("home"));
    environment.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    return environment;
}

int EmbeddedTest::prepare(const QProcessEnvironment& environment)
{
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.start("bash",
        { "-c", "source \"$1\" && prepare_embedded_data_source", "bash",
            STOPWATCH_SOURCE_DIR "/scripts/lib/embedded_dsn.sh" });
    if (!shell.waitForFinished(30000))
        return -1;
    // Quiet: nothing on either stream when all goes well.
    const QByteArray output = shell.readAllStandardOutput() + shell.readAllStandardError();
    if (shell.exitCode() == 0 && !output.isEmpty())
        qWarning("unexpected output: %s", output.constData());
    return shell.exitCode() == 0 && output.isEmpty() ? 0 : shell.exitCode() == 0 ? 99 : shell.exitCode();
}

void EmbeddedTest::createsDataSource_data()
{
    QTest::addColumn<bool>("xdgDataHome");
    QTest::addColumn<QByteArray>("userIni");
    QTest::newRow("no user file, XDG_DATA_HOME set") << true << QByteArray();
    QTest::newRow("other data sources, no final line end, XDG_DATA_HOME unset")
        << false << QByteArray("[other]\nDriver=SQLite3\nDatabase=/nowhere.db");
}

void EmbeddedTest::createsDataSource()
{
    QFETCH(bool, xdgDataHome);
    QFETCH(QByteArray, userIni);
    QProcessEnvironment environment = this->environment();
    if (!xdgDataHome)
        environment.remove("XDG_DATA_HOME");
    if (!userIni.isEmpty())
        writeFile(m_dir->filePath("user.ini"), userIni);
    const QString db = xdgDataHome ? m_dir->filePath("data/stopwatch/ranklist.db")
                                   : m_dir->filePath("home/.local/share/stopwatch/ranklist.db");

    QCOMPARE(prepare(environment), 0);
    const QByteArray ini = readAll(m_dir->filePath("user.ini"));
    QVERIFY(ini.startsWith(userIni));
    QVERIFY2(ini.contains("\n[zuror8]\n") || ini.startsWith("[zuror8]\n"), ini.constData());
    QVERIFY(ini.contains("\nDriver=SQLite3\nDatabase=" + QFile::encodeName(db) + "\nTimeout=2000\n"));
    QVERIFY(!ini.contains("StepAPI"));
    QVERIFY(QFile::exists(db));

    // Through the layer as the program goes: a row recorded now reads back in local time.
    qputenv("ODBCINI", QFile::encodeName(m_dir->filePath("user.ini")));
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir->filePath("sys")));
    qputenv("TZ", "XST-8"); // eight hours east of UTC, so UTC cannot pass for local time
    tzset();
    {
        platform::odbc::Connection connection;
        connection.connect(u"zuror8", u"root", u"");
        connection.execute(records::FormatInsertStatement(u"00:01:02") + u"\r\n");
        const platform::odbc::ResultSet rows = connection.query(u"select * from ranklist;");
        QCOMPARE(rows.rowCount(), std::size_t(1));
        QCOMPARE(QString::fromStdU16String(rows.cell(0, 2)), "00:01:02");
        const QDateTime recorded
            = QDateTime::fromString(QString::fromStdU16String(rows.cell(0, 1)), "yyyy-MM-dd HH:mm:ss");
        QVERIFY(recorded.isValid());
        QVERIFY2(qAbs(recorded.secsTo(QDateTime::currentDateTime())) < 600, qPrintable(recorded.toString()));
    }

    // A second run changes nothing, and the row stays.
    QCOMPARE(prepare(environment), 0);
    QCOMPARE(readAll(m_dir->filePath("user.ini")), ini);
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", u"root", u"");
    QCOMPARE(connection.query(u"select * from ranklist;").rowCount(), std::size_t(1));
}

void EmbeddedTest::leavesExistingOnesAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("user data source") << "user.ini";
    QTest::newRow("system data source") << "sys/odbc.ini";
}

void EmbeddedTest::leavesExistingOnesAlone()
{
    QFETCH(QString, file);
    const QByteArray existing = "[zuror8]\nDriver=MariaDB Unicode\nServer=db.example\nDatabase=team\n";
    writeFile(m_dir->filePath(file), existing);
    QCOMPARE(prepare(environment()), 0);
    QCOMPARE(readAll(m_dir->filePath(file)), existing);
    QVERIFY(!QFile::exists(m_dir->filePath(file == "user.ini" ? "sys/odbc.ini" : "user.ini"))
        || readAll(m_dir->filePath(file == "user.ini" ? "sys/odbc.ini" : "user.ini")).isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("data/stopwatch/ranklist.db")));
}

QTEST_APPLESS_MAIN(EmbeddedTest)
#include "tst_embedded.moc"
