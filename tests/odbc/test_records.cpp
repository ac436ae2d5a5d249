#include <QtTest>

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
    void insertStatement_data();
    void insertStatement();
};

void RecordsTest::insertStatement_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty reading") << ""
                                   << "insert into ranklist(real_time) values('')";
    QTest::newRow("cleared") << "00:00:00"
                             << "insert into ranklist(real_time) values('00:00:00')";
    QTest::newRow("running") << "01:02:33"
                             << "insert into ranklist(real_time) values('01:02:33')";
    QTest::newRow("negative field") << "00:-1:-1"
                                    << "insert into ranklist(real_time) values('00:-1:-1')";
}

void RecordsTest::insertStatement()
{
    QFETCH(QString, reading);
    QFETCH(QString, expected);
    QCOMPARE(q(records::FormatInsertStatement(u(reading))), expected);
}

QTEST_APPLESS_MAIN(RecordsTest)
#include "test_records.moc"
