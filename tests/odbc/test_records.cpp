#include <QtTest>

#include "records/connection_setting.h"
#include "records/ranklist.h"

namespace {

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

std::u16string u(const QString& s)
{
    return s.toStdU16String();
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void userId_data();
    void userId();
    void insertStatement_data();
    void insertStatement();
    void parse_data();
    void parse();
    void password_data();
    void password();
};

void RecordsTest::userId_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the deployed setting") << q(records::kDefaultConnectionString) << "root";
    QTest::newRow("lower case key") << "user id=alice;Data Source=x" << "alice";
    QTest::newRow("mixed case key, value kept as is") << "Data Source=x;uSeR iD=BoB;" << "BoB";
    QTest::newRow("no User ID pair") << "Provider=MSDASQL.1;Data Source=zuror8" << "";
    QTest::newRow("last pair, no ; after it") << "Data Source=zuror8;User ID=root" << "";
    QTest::newRow("empty value") << "User ID=;Data Source=x" << "";
    QTest::newRow("first occurrence counts") << "User ID=a;User ID=b;" << "a";
    QTest::newRow("two spaces do not match") << "User  ID=root;" << "";
    QTest::newRow("space before = does not match") << "User ID =root;" << "";
    QTest::newRow("found inside a longer key") << "MyUser ID=sam;" << "sam";
    QTest::newRow("value keeps spaces and =") << "User ID= a=b ;" << " a=b ";
    QTest::newRow("dotless i is not ASCII") << QString::fromUtf16(u"User \u0131D=root;") << "";
    QTest::newRow("non-ASCII value") << QString::fromUtf16(u"User ID=\u7528\u6237;") << QString::fromUtf16(u"\u7528\u6237");
}

void RecordsTest::userId()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, expected);
    QCOMPARE(q(records::UserIdFromConnectionString(u(connectionString))), expected);
}

void RecordsTest::insertStatement_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty reading") << "" << "insert into ranklist(real_time) values('')";
    QTest::newRow("cleared") << "00:00:00" << "insert into ranklist(real_time) values('00:00:00')";
    QTest::newRow("running") << "01:02:33" << "insert into ranklist(real_time) values('01:02:33')";
    QTest::newRow("negative field") << "00:-1:-1" << "insert into ranklist(real_time) values('00:-1:-1')";
}

void RecordsTest::insertStatement()
{
    QFETCH(QString, reading);
    QFETCH(QString, expected);
    QCOMPARE(q(records::FormatInsertStatement(u(reading))), expected);
}

void RecordsTest::parse_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("problem");
    const QString file = "The connection setting in /cfg/stopwatch.ini";
    QTest::newRow("built-in default") << q(records::kDefaultConnectionString) << "zuror8" << "" << "";
    QTest::newRow("password split at its first =")
        << "Provider=MSDASQL.1;Password=a=b;c;Data Source=db" << "db" << "a=b" << "";
    QTest::newRow("keys in any case") << "PROVIDER=MSDASQL;data source=d;PASSWORD=P" << "d" << "P" << "";
    QTest::newRow("no provider is fine") << "Data Source=d" << "d" << "" << "";
    QTest::newRow("pieces without = ignored") << "junk;;Data Source=d;" << "d" << "" << "";
    QTest::newRow("other keys ignored") << "Initial Catalog=x;DSN=y;Database=/z;Data Source=d" << "d" << "" << "";
    QTest::newRow("first of a key counts") << "Data Source=a;Data Source=b;Password=1;Password=2" << "a" << "1" << "";
    QTest::newRow("keys are not trimmed") << " Data Source=d" << "" << "" << file + " names no Data Source";
    QTest::newRow("empty text") << "" << "" << "" << file + " names no Data Source";
    QTest::newRow("empty Data Source") << "Provider=MSDASQL.1;Data Source=" << "" << ""
                                       << file + " has an empty Data Source";
    QTest::newRow("another provider") << "Provider=SQLOLEDB.1;Data Source=d" << "" << ""
                                      << file + " names the provider SQLOLEDB.1; only MSDASQL.1 (ODBC) is supported";
    QTest::newRow("empty provider") << "Provider=;Data Source=d" << "" << ""
                                    << file + " names the provider ; only MSDASQL.1 (ODBC) is supported";
}

void RecordsTest::parse()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, dataSource);
    QFETCH(QString, password);
    QFETCH(QString, problem);
    const records::ConnectionSetting setting
        = records::ParseConnectionString(u(connectionString), u"/cfg/stopwatch.ini");
    QCOMPARE(q(setting.problem), problem);
    QCOMPARE(q(setting.dataSource), dataSource);
    QCOMPARE(q(setting.password), password);
}

void RecordsTest::password_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("settingPassword");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<uint>("permissions");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    QTest::newRow("typed wins over an owner-only file") << "typed" << "stored" << "/c.ini" << true << 0600u << "typed" << "";
    QTest::newRow("typed wins over an open file") << "typed" << "stored" << "/c.ini" << false << 0644u << "typed" << "";
    QTest::newRow("empty typed, owner-only file") << "" << "stored" << "/c.ini" << true << 0600u << "stored" << "";
    QTest::newRow("empty typed, group-readable file")
        << "" << "stored" << "/c.ini" << false << 0640u << ""
        << "stopwatch: ignoring the password in /c.ini: its permissions are 0640, readable by others than its owner "
           "(chmod 600 it to use the password)";
    QTest::newRow("nothing to ignore") << "" << "" << "/c.ini" << false << 0644u << "" << "";
}

void RecordsTest::password()
{
    QFETCH(QString, typed);
    QFETCH(QString, settingPassword);
    QFETCH(QString, file);
    QFETCH(bool, ownerOnly);
    QFETCH(uint, permissions);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    records::ConnectionSetting setting;
    setting.dataSource = u"zuror8";
    setting.password = u(settingPassword);
    const records::PasswordChoice choice
        = records::ChoosePassword(u(typed), setting, records::SettingOrigin { u(file), ownerOnly, permissions });
    QCOMPARE(q(choice.password), expected);
    QCOMPARE(q(choice.warning), warning);
    QVERIFY(!q(choice.warning).contains("stored"));
}

QTEST_APPLESS_MAIN(RecordsTest)
#include "test_records.moc"
