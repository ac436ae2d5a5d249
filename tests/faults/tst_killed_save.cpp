#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdint>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/log_file.h"
#include "stopwatch/reading.h"

namespace {

const QByteArray kPrefix = QString::fromUtf8("本次纪录耗时共：").toUtf8();

// Saves readings 1, 2, 3, ... seconds after start, one save after another, until killed.
[[noreturn]] void saveForever(const std::u16string& path, std::int32_t start)
{
    for (std::int32_t seconds = start;; ++seconds) {
        try {
            records::appendReadingToLog(path, [&] { return stopwatch::FormatReading(seconds * 1000); });
        } catch (...) {
            ::_exit(3);
        }
    }
}

off_t sizeOf(const QByteArray& path)
{
    struct stat status
    {
    };
    return ::stat(path.constData(), &status) == 0 ? status.st_size : -1;
}

} // namespace

class KilledSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringSavesLeavesWholeLines();
};

void KilledSaveTest::killedDuringSavesLeavesWholeLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QString::fromUtf8("记录.txt"));
    const QByteArray native = QFile::encodeName(path);
    const std::u16string target = path.toStdU16String();

    // Each round kills a saver at a moment the log has just grown past a mark, wherever its save
    // stands; the next round's saver must get the file, and go on after the last whole line.
    std::int32_t next = 1;
    for (int round = 0; round < 40; ++round) {
        const off_t mark = sizeOf(native) + 1 + (round % 7) * 37;
        const pid_t saver = ::fork();
        QVERIFY(saver >= 0);
        if (saver == 0)
            saveForever(target, next);
        while (sizeOf(native) < mark) {
            int status = 0;
            QVERIFY2(::waitpid(saver, &status, WNOHANG) == 0, "the saver ended by itself");
        }
        QCOMPARE(::kill(saver, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(saver, &status, 0), saver);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        // Every line whole, and the readings in the order they were saved, none twice.
        std::int32_t expected = 1;
        for (qsizetype at = 0; at < log.size(); ++expected) {
            const qsizetype end = log.indexOf("\r\n", at);
            QVERIFY2(end >= 0, qPrintable(QString("round %1: a cut line at byte %2").arg(round).arg(at)));
            const QByteArray line = log.mid(at, end - at);
            const QByteArray reading = QString::fromStdU16String(stopwatch::FormatReading(expected * 1000)).toUtf8();
            QVERIFY2(line == kPrefix + reading,
                qPrintable(QString("round %1, line %2: %3").arg(round).arg(expected).arg(QString::fromUtf8(line))));
            at = end + 2;
        }
        next = expected;
    }
    QVERIFY(next > 40);
}

QTEST_APPLESS_MAIN(KilledSaveTest)
#include "tst_killed_save.moc"
