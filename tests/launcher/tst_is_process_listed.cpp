#include <QStringList>
#include <QTest>

#include "launcher/launcher.h"

namespace {

std::vector<std::u16string> toEntries(const QStringList& list)
{
    std::vector<std::u16string> entries;
    for (const QString& s : list)
        entries.push_back(s.toStdU16String());
    return entries;
}

QStringList crowdWith(const QString& match, int at, int size)
{
    QStringList list;
    for (int i = 0; i < size; ++i)
        list << QStringLiteral("proc%1.exe").arg(i);
    if (at >= 0)
        list[at] = match;
    return list;
}

} // namespace

class TestIsProcessListed : public QObject
{
    Q_OBJECT

private slots:
    void matchingRule_data();
    void matchingRule();
};

void TestIsProcessListed::matchingRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("listed");

    const QString bs5 = QStringLiteral("bs5_.exe");
    QTest::newRow("same text") << bs5 << QStringList { "bs5_.exe" } << true;
    QTest::newRow("entry in capitals") << bs5 << QStringList { "BS5_.EXE" } << true;
    QTest::newRow("entry in mixed case") << bs5 << QStringList { "Bs5_.Exe" } << true;
    QTest::newRow("name in capitals") << QStringLiteral("BS5_.EXE") << QStringList { "bs5_.exe" } << true;
    QTest::newRow("leaf after backslash") << bs5 << QStringList { "C:\\Games\\bs5_.exe" } << true;
    QTest::newRow("leaf after colon") << bs5 << QStringList { "D:bs5_.exe" } << true;
    QTest::newRow("only the last separator counts") << bs5 << QStringList { "C:\\bs5_.exe\\run.exe" } << false;
    QTest::newRow("forward slash is no separator") << bs5 << QStringList { "C:/Games/bs5_.exe" } << false;
    QTest::newRow("forward slash alone") << bs5 << QStringList { "Games/bs5_.exe" } << false;
    QTest::newRow("whole name when the leaf differs")
        << QStringLiteral("C:\\Games\\bs5_.exe") << QStringList { "c:\\games\\BS5_.EXE" } << true;
    QTest::newRow("separator in name only") << QStringLiteral("C:\\bs5_.exe") << QStringList { "bs5_.exe" } << false;
    QTest::newRow("extension appended") << bs5 << QStringList { "bs5_.exe.lnk" } << false;
    QTest::newRow("letter in front") << bs5 << QStringList { "xbs5_.exe" } << false;
    QTest::newRow("underscore missing") << bs5 << QStringList { "bs5.exe" } << false;
    QTest::newRow("trailing blank") << bs5 << QStringList { "bs5_.exe " } << false;
    QTest::newRow("leading blank") << bs5 << QStringList { " bs5_.exe" } << false;
    QTest::newRow("entry is a prefix of the name") << bs5 << QStringList { "bs5_.ex" } << false;
    QTest::newRow("empty entry") << bs5 << QStringList { "" } << false;
    QTest::newRow("empty list") << bs5 << QStringList {} << false;
    QTest::newRow("match first of many") << bs5 << crowdWith("BS5_.exe", 0, 500) << true;
    QTest::newRow("match in the middle") << bs5 << crowdWith("C:\\bs5_.exe", 250, 500) << true;
    QTest::newRow("match last of many") << bs5 << crowdWith("bs5_.EXE", 499, 500) << true;
    QTest::newRow("no match among many") << bs5 << crowdWith({}, -1, 500) << false;
    QTest::newRow("several matches") << bs5 << QStringList { "bs5_.exe", "a.exe", "BS5_.EXE", "b.exe" } << true;

    const QString long260 = QString(252, QLatin1Char('n')) + bs5;
    QTest::newRow("260 units equal") << long260 << QStringList { long260.toUpper() } << true;
    QTest::newRow("260 units against 261") << long260 << QStringList { long260 + "n" } << false;
    QTest::newRow("leaf of a 260-unit entry")
        << bs5 << QStringList { "C:\\" + QString(249, 'd') + "\\bs5_.exe" } << true;

    // Only a to z fold: neither Unicode case mapping nor a bit trick that also pairs other code units.
    QTest::newRow("non-ASCII letter differs by case") << QStringLiteral("É.exe") << QStringList { "é.exe" } << false;
    QTest::newRow("non-ASCII letter equal, ASCII folded") << QStringLiteral("é.exe") << QStringList { "é.EXE" } << true;
    QTest::newRow("long s is not s") << bs5 << QStringList { QStringLiteral("bſ5_.exe") } << false;
    QTest::newRow("backtick is not at sign") << QStringLiteral("@.exe") << QStringList { "`.exe" } << false;
    QTest::newRow("DEL is not underscore") << bs5 << QStringList { QStringLiteral("bs5\x7f.exe") } << false;
    QTest::newRow("brace is not bracket") << QStringLiteral("[.exe") << QStringList { "{.exe" } << false;
}

void TestIsProcessListed::matchingRule()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(bool, listed);

    QCOMPARE(launcher::IsProcessListed(name.toStdU16String(), toEntries(entries)), listed);
}

QTEST_APPLESS_MAIN(TestIsProcessListed)
#include "tst_is_process_listed.moc"
