#include <QtTest>

#include "platform/exceptions.h"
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
    void refusesWhatIsNotAReading_data();
    void refusesWhatIsNotAReading();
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
    // Nothing in it can end the quoted text, however long it is.
    const QString longReading = QString(4000, '9') + ":-0";
    QTest::newRow("long, of reading characters only")
        << longReading << "insert into ranklist(real_time) values('" + longReading + "')";
}

void RecordsTest::insertStatement()
{
    QFETCH(QString, reading);
    QFETCH(QString, expected);
    QCOMPARE(q(records::FormatInsertStatement(u(reading))), expected);
}

void RecordsTest::refusesWhatIsNotAReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a quote") << "00:00:01'";
    QTest::newRow("a closing quote and a second statement") << "1'); drop table ranklist; --";
    QTest::newRow("a semicolon") << "00:00;01";
    QTest::newRow("a letter") << "00:00:0a";
    QTest::newRow("a blank") << "00:00: 1";
    QTest::newRow("a backslash") << "00:00:01\\";
    QTest::newRow("a line end") << "00:00:01\r\n";
    QTest::newRow("a double quote") << "\"00:00:01\"";
    QTest::newRow("a plus sign") << "+0:00:01";
    QTest::newRow("a full stop") << "00:00:01.5";
    QTest::newRow("a NUL") << QString("00:00") + QChar(0) + "01";
    QTest::newRow("an Arabic-Indic digit") << QString::fromUtf16(u"00:00:0\u0661");
    QTest::newRow("a fullwidth digit") << QString::fromUtf16(u"00:00:0\uFF11");
    QTest::newRow("a fullwidth colon") << QString::fromUtf16(u"00\uFF1A00:01");
    QTest::newRow("a minus sign, not a hyphen") << QString::fromUtf16(u"00:\u22121:01");
    QTest::newRow("a quote after a long reading") << QString(100000, '0') + "'";
    QTest::newRow("a quote before a long reading") << "'" + QString(100000, '0');
}

void RecordsTest::refusesWhatIsNotAReading()
{
    QFETCH(QString, text);
    try {
        const std::u16string statement = records::FormatInsertStatement(u(text));
        QFAIL(qPrintable("made a statement: " + q(statement).left(200)));
    } catch (const Exception& e) {
        QCOMPARE(q(e.message()), "The text to record is not a reading");
    }
}

QTEST_APPLESS_MAIN(RecordsTest)
#include "tst_records.moc"
