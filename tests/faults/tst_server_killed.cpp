#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "app/time.h"
#include "platform/odbc.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

namespace {

// Accepts an error box keeping its text; anything else is noted and closed.
void answer(Modal& modal, QList<QString>* boxes)
{
    const QString text = QString::fromStdU16String(modal.text());
    if (modal.kind() == ModalKind::box) {
        boxes->append(modal.icon() == BoxIcon::error ? text : "not an error box: " + text);
        modal.accept();
    } else {
        boxes->append("another window: " + QString::fromStdU16String(modal.caption()));
        modal.close();
    }
}

} // namespace

// Against the private server of scripts/test (scripts/lib/mariadb.sh), which it kills and restarts.
class ServerKilledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverKilledBetweenTwoRecordings();
    void cleanupTestCase();

private:
    platform::odbc::ResultSet rowsNow();
    void record(QList<QString>* boxes, const QString& reading);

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
    QList<QString> boxes;
    ModalAnswerer answerer;
    answerer.then([this](Modal& dialog) {
        dialog.setFieldText(LoginField::userName, m_user.toStdU16String());
        dialog.setFieldText(LoginField::password, m_password.toStdU16String());
        dialog.clickOk();
    });
    for (int i = 0; i < 6; ++i)
        answerer.then([&boxes](Modal& modal) { answer(modal, &boxes); });
    Application->CreateForm(Form1);
    QCOMPARE(boxes, QList<QString>());
    QVERIFY(Form1 && Form1->ADOConnection1->Connected());
    Form1->Show();
    // Timer2's blink writes L1 in this state: kept out, so each recording takes the reading set.
    Form1->Timer2->setEnabled(false);
}

platform::odbc::ResultSet ServerKilledTest::rowsNow()
{
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", m_user.toStdU16String(), m_password.toStdU16String(), 5);
    return connection.query(u"select * from ranklist order by id;");
}

// Clicks B6 with L1 showing reading; any box that comes is answered and its text kept.
void ServerKilledTest::record(QList<QString>* boxes, const QString& reading)
{
    Form1->L1->setCaption(reading.toStdU16String());
    ModalAnswerer answerer;
    for (int i = 0; i < 2; ++i)
        answerer.then([boxes](Modal& modal) { answer(modal, boxes); });
    click(*Form1->B6);
}

void ServerKilledTest::serverKilledBetweenTwoRecordings()
{
    const std::size_t before = rowsNow().rowCount();
    QList<QString> boxes;
    record(&boxes, "00:01:01");
    QCOMPARE(boxes, QList<QString>());
    QCOMPARE(rowsNow().rowCount(), before + 1);

    // SIGKILL: the server gets no chance to say goodbye on the open link.
    const QString folder = QFileInfo(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL")).absolutePath();
    QFile pidFile(folder + "/launch.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t server = pidFile.readAll().trimmed().toInt();
    QVERIFY(server > 0);
    QCOMPARE(::kill(server, SIGKILL), 0);
    m_serverDown = true;
    QTRY_VERIFY(::kill(server, 0) != 0);

    record(&boxes, "00:02:02");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(QRegularExpression("^\\[ma-[0-9.]+\\].*(Server has gone away|Lost connection)").match(boxes[0]).hasMatch(),
        qPrintable(boxes[0]));
    // The link stays broken: a later recording says so too, never with an empty box.
    boxes.clear();
    record(&boxes, "00:03:03");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].size() > 1, qPrintable(boxes[0]));

    QCOMPARE(QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { "start" }), 0);
    m_serverDown = false;
    // The committed row survived the kill; the failed ones left nothing.
    const platform::odbc::ResultSet after = rowsNow();
    QCOMPARE(after.rowCount(), before + 1);
    QCOMPARE(after.cell(before, 2), std::u16string(u"00:01:01"));
}

void ServerKilledTest::cleanupTestCase()
{
    // The shared server must be up for whatever runs next, also when a check above failed. Only
    // then: a second start would fail on the running one's data and take its place in launch.pid.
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
