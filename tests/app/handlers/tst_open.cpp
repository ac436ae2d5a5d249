#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <set>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_processes.h"
#include "app/time.h"
#include "launcher/launcher.h"
#include "support/main_window.h"
#include "toolkit/application.h"

namespace {

// Our children by the kernel's account: the ppid field follows the last ")" of /proc/PID/stat.
std::set<pid_t> childrenOfThisProcess()
{
    std::set<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            children.insert(pid);
    }
    return children;
}

} // namespace

// The opener is started detached (a middle child that leaves at once). As a subreaper this process
// adopts it, so right after a click every opener the click started is a child of ours: counting them
// needs no waiting, and each record is complete once its opener has been reaped.
class OpenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensOneNameFromCurrentFolder_data();
    void opensOneNameFromCurrentFolder();
    void startDoesNothingWhileCompanionRuns_data();
    void startDoesNothingWhileCompanionRuns();
    void cleanup();
    void cleanupTestCase();

private:
    // The openers among our children (known companions left out), each reaped, with its record.
    QList<QStringList> reapOpeners(const std::set<pid_t>& companions = {});
    void click(TButton* b) { toolkit::testing::click(*b); }

    QTemporaryDir m_dir;
    QString m_work;
    MainWindow m_window;
    ChildProcesses m_companions;
};

void OpenTest::initTestCase()
{
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    QVERIFY(dir.mkpath("bin") && dir.mkpath("records") && dir.mkpath("当前 folder"));

    // Records its working directory, its argument count and each argument in brackets.
    QFile opener(dir.filePath("bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(
        QStringLiteral("#!/bin/sh\n"
                       "{ pwd -P; echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > %1/call.$$\n")
            .arg(dir.filePath("records"))
            .toUtf8());
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ":/usr/bin:/bin");

    // Not the program's folder: the names are resolved against the current directory.
    m_work = QDir(dir.filePath("当前 folder")).canonicalPath();
    QVERIFY(QDir::setCurrent(m_work));
    QVERIFY(m_window.open());
    QVERIFY(childrenOfThisProcess().empty());
}

void OpenTest::cleanup()
{
    m_companions.stopAll();
}

void OpenTest::cleanupTestCase()
{
    m_window.close();
}

QList<QStringList> OpenTest::reapOpeners(const std::set<pid_t>& companions)
{
    QList<QStringList> records;
    for (const pid_t pid : childrenOfThisProcess()) {
        if (companions.count(pid))
            continue;
        // Bounded: a stray child that is no opener must fail the test, not hang it.
        int status = 0;
        const QDeadlineTimer deadline(20000);
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            usleep(1000);
        if (reaped == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        QFile record(QDir(m_dir.path()).filePath(QStringLiteral("records/call.%1").arg(pid)));
        records.append(record.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts)
                : QStringList { QStringLiteral("no record, exit status %1").arg(status) });
    }
    return records;
}

void OpenTest::opensOneNameFromCurrentFolder_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("name");
    QTest::newRow("查看 before a run") << "B5" << false << "记录.txt";
    QTest::newRow("查看 while running") << "B5" << true << "记录.txt";
    QTest::newRow("开始 without companion") << "BtnRun" << false << "泡泡.lnk";
    QTest::newRow("开始 while running") << "BtnRun" << true << "泡泡.lnk";
}

void OpenTest::opensOneNameFromCurrentFolder()
{
    QFETCH(QString, button);
    QFETCH(bool, running);
    QFETCH(QString, name);
    QVERIFY2(!launcher::IsProcessRunning(launcher::kCompanionProcess), "a bs5_.exe process is running already");
    TButton* b = button == "B5" ? Form1->B5 : Form1->BtnRun;
    if (running)
        click(Form1->B1);
    const QString title = MainWindow::title();
    const QString b2 = MainWindow::text(Form1->B2);

    QVERIFY(clickAnsweringBoxes(b, 0).empty());
    const QList<QStringList> openers = reapOpeners();
    QCOMPARE(openers.size(), 1);
    QCOMPARE(openers[0], QStringList({ m_work, "1", "[" + name + "]" }));

    // Nothing of the window changed; a run goes on.
    QCOMPARE(MainWindow::title(), title);
    QCOMPARE(MainWindow::text(Form1->B2), b2);
    QCOMPARE(MainWindow::enabled(Form1->B1), !running);
    if (running) {
        click(Form1->B3);
        click(Form1->B3);
    }
}

void OpenTest::startDoesNothingWhileCompanionRuns_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("argv0");
    QTest::newRow("file named bs5_.exe") << "bs5_.exe"
                                         << "";
    QTest::newRow("file named BS5_.EXE") << "BS5_.EXE"
                                         << "";
    QTest::newRow("started as C:\\Games\\bs5_.exe") << "game"
                                                    << "C:\\Games\\bs5_.exe";
}

void OpenTest::startDoesNothingWhileCompanionRuns()
{
    QFETCH(QString, file);
    QFETCH(QString, argv0);
    const std::string dir = QFile::encodeName(m_dir.path()).toStdString();
    const std::string program = linkSleepAs(dir, file.toStdString());
    const pid_t companion = m_companions.start(program, argv0.isEmpty() ? program : argv0.toStdString());

    QVERIFY(clickAnsweringBoxes(Form1->BtnRun, 0).empty());
    QVERIFY(clickAnsweringBoxes(Form1->BtnRun, 0).empty());
    QCOMPARE(reapOpeners({ companion }), QList<QStringList>());

    // Once it has gone, the next click opens the shortcut.
    m_companions.stopAll();
    click(Form1->BtnRun);
    QCOMPARE(reapOpeners(), QList<QStringList>({ { m_work, "1", "[泡泡.lnk]" } }));
}

int main(int argc, char** argv)
{
    TApplication application;
    OpenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open.moc"
