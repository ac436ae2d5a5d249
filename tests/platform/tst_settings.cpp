#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings.h"

namespace {

// Restores an environment variable when the test ends, whatever it did to it.
class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(const char* name)
        : m_name(name)
        , m_set(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void path();
    void read_data();
    void read();
    void absentFile();
    void otherGroupAndKey();
    void notAFile_data();
    void notAFile();
    void ownerOnly_data();
    void ownerOnly();
    void ownership_data();
    void ownership();

private:
    std::u16string write(const QByteArray& content, mode_t mode = 0600);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void SettingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

std::u16string SettingsTest::write(const QByteArray& content, mode_t mode)
{
    const QString path = m_dir->filePath("stopwatch.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    chmod(QFile::encodeName(path).constData(), mode);
    return path.toStdU16String();
}

namespace {

platform::IniValue readSetting(const std::u16string& path)
{
    return platform::readIniValue(path, u"database", u"ConnectionString");
}

} // namespace

void SettingsTest::path()
{
    EnvironmentGuard config("XDG_CONFIG_HOME");
    EnvironmentGuard home("HOME");
    qputenv("HOME", "/home/someone");
    qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
    QCOMPARE(platform::userConfigFolder(), std::u16string(u"/elsewhere/config"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(platform::userConfigFolder(), std::u16string(u"/home/someone/.config"));
    qputenv("XDG_CONFIG_HOME", "");
    QCOMPARE(platform::userConfigFolder(), std::u16string(u"/home/someone/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(platform::userConfigFolder(), std::u16string(u"/home/someone/.config"));
}

void SettingsTest::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem"); // after "The setting file <path> "

    const QByteArray cs = "Provider=MSDASQL.1;Password=pw;Persist Security Info=True;User ID=root;Data Source=zuror8";
    QTest::newRow("quoted, as QSettings writes it") << "[database]\nConnectionString=\"" + cs + "\"\n"
                                                    << true << QString(cs) << "";
    QTest::newRow("unquoted") << "[database]\nConnectionString=" + cs + "\n" << true << QString(cs) << "";
    QTest::newRow("escaped quote and backslash")
        << QByteArray("[database]\nConnectionString=\"Password=a\\\"b\\\\c;Data Source=d\"\n") << true
        << "Password=a\"b\\c;Data Source=d"
        << "";
    QTest::newRow("escaped backslash before the closing quote")
        << QByteArray("[database]\nConnectionString=\"Data Source=d\\\\\"\n") << true << "Data Source=d\\"
        << "";
    QTest::newRow("spaces around =, CR LF, BOM, comments")
        << QByteArray("\xEF\xBB\xBF; note\r\n[database]\r\n# another\r\nConnectionString = \"Data Source=d\" ; why\r\n")
        << true << "Data Source=d"
        << "";
    QTest::newRow("UTF-8 value") << QByteArray("[database]\nConnectionString=\"Data Source=\xE7\xA7\x92\"\n") << true
                                 << QString::fromUtf8("Data Source=\xE7\xA7\x92") << "";
    QTest::newRow("the last of the key counts")
        << QByteArray("[database]\nConnectionString=\"Data Source=a\"\nConnectionString=\"Data Source=b\"\n") << true
        << "Data Source=b"
        << "";
    QTest::newRow("key in another group")
        << QByteArray("[General]\nConnectionString=\"Data Source=a\"\n[database]\nOther=1\n") << false << ""
        << "";
    QTest::newRow("key name is case-sensitive")
        << QByteArray("[database]\nconnectionstring=\"Data Source=a\"\n") << false << ""
        << "";
    QTest::newRow("empty file") << QByteArray() << false << ""
                                << "";
    QTest::newRow("no closing quote") << QByteArray("[database]\nConnectionString=\"Data Source=d\n") << false << ""
                                      << "has unbalanced quotes in ConnectionString (line 2)";
    QTest::newRow("closing quote escaped away")
        << QByteArray("\n[database]\nConnectionString=\"Data Source=d\\\"\n") << false << ""
        << "has unbalanced quotes in ConnectionString (line 3)";
    QTest::newRow("no opening quote") << QByteArray("[database]\nConnectionString=Data Source=d\"\n") << false << ""
                                      << "has unbalanced quotes in ConnectionString (line 2)";
    QTest::newRow("stray quote after the value")
        << QByteArray("[database]\nConnectionString=\"Data Source=d\"\"\n") << false << ""
        << "has unbalanced quotes in ConnectionString (line 2)";
    QTest::newRow("text after the quotes") << QByteArray("[database]\nConnectionString=\"a\" b\n") << false << ""
                                           << "has text after the quoted ConnectionString (line 2)";
    QTest::newRow("not UTF-8") << QByteArray("[database]\nConnectionString=\"Data Source=\xFF\"\n") << false << ""
                               << "is not UTF-8 text";
}

void SettingsTest::read()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    const std::u16string path = write(content);
    const platform::IniValue file = readSetting(path);
    QVERIFY(file.fileExists);
    const QString expectedProblem
        = problem.isEmpty() ? QString() : "The setting file " + QString::fromStdU16String(path) + " " + problem;
    QCOMPARE(QString::fromStdU16String(file.problem), expectedProblem);
    QCOMPARE(file.value.has_value(), found);
    if (found)
        QCOMPARE(QString::fromStdU16String(*file.value), value);
}

void SettingsTest::absentFile()
{
    const platform::IniValue file = readSetting(m_dir->filePath("none.ini").toStdU16String());
    QVERIFY(!file.fileExists);
    QVERIFY(file.problem.empty());
    QVERIFY(!file.value);
}

// The reader serves any group and key: the program's own are only its caller's choice.
void SettingsTest::otherGroupAndKey()
{
    const std::u16string path = write("[a]\nk=\"1\"\n[b]\nk=\"2\"\nK=3\n");
    QCOMPARE(QString::fromStdU16String(platform::readIniValue(path, u"b", u"k").value.value_or(u"none")), QString("2"));
    QCOMPARE(QString::fromStdU16String(platform::readIniValue(path, u"a", u"k").value.value_or(u"none")), QString("1"));
    QCOMPARE(
        QString::fromStdU16String(platform::readIniValue(path, u"c", u"k").value.value_or(u"none")), QString("none"));
    const platform::IniValue bad = platform::readIniValue(write("[b]\nKey=\"open\n"), u"b", u"Key");
    QVERIFY2(QString::fromStdU16String(bad.problem).endsWith("has unbalanced quotes in Key (line 2)"),
        qPrintable(QString::fromStdU16String(bad.problem)));
}

void SettingsTest::notAFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder") << false;
    // A FIFO with no writer would block a plain open for good.
    QTest::newRow("FIFO without a writer") << true;
}

void SettingsTest::notAFile()
{
    QFETCH(bool, fifo);
    const std::string path = m_dir->filePath("stopwatch.ini").toStdString();
    QCOMPARE(fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    const platform::IniValue file = readSetting(QString::fromStdString(path).toStdU16String());
    QVERIFY(file.fileExists);
    QCOMPARE(QString::fromStdU16String(file.problem),
        "The setting file " + QString::fromStdString(path) + " cannot be read: it is not a regular file");
    QVERIFY(!file.value);
}

void SettingsTest::ownerOnly_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("ownerOnly");
    QTest::newRow("0600") << 0600u << true;
    QTest::newRow("0400") << 0400u << true;
    QTest::newRow("0700") << 0700u << true;
    QTest::newRow("0640") << 0640u << false;
    QTest::newRow("0604") << 0604u << false;
    QTest::newRow("0620 (group may write)") << 0620u << false;
    QTest::newRow("0601 (others may run)") << 0601u << false;
}

void SettingsTest::ownerOnly()
{
    QFETCH(uint, mode);
    QFETCH(bool, ownerOnly);
    const platform::IniValue file = readSetting(write("[database]\nConnectionString=\"Data Source=d\"\n", mode));
    QVERIFY(file.problem.empty());
    QCOMPARE(file.ownerOnly, ownerOnly);
    // Who else may read it, for the warning that names the file's permissions.
    QCOMPARE(QString::fromStdU16String(file.exposure),
        ownerOnly
            ? QString()
            : QString(
                "its permissions are 0%1, readable by others than its owner (chmod 600 it to trust it with a password)")
                  .arg(mode, 3, 8, QChar('0')));
}

void SettingsTest::ownership_data()
{
    QTest::addColumn<uint>("fileOwner");
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("realUser"); // of the reader
    QTest::addColumn<uint>("effectiveUser");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("exposure"); // empty: owner-only

    const uint root = 0;
    const uint nobody = 65534;
    const uint other = 1001; // an account-less uid
    QTest::newRow("root's own") << root << root << root << root << 0600u << "";
    QTest::newRow("file of another user")
        << other << root << root << root << 0600u << "it belongs to user 1001, not to you";
    QTest::newRow("folder of another user")
        << root << other << root << root << 0600u << "its folder belongs to user 1001, not to you";
    QTest::newRow("both of another user, the file named first")
        << nobody << other << root << root << 0600u << "it belongs to user 65534, not to you";
    QTest::newRow("ownership before permissions")
        << root << other << root << root << 0644u << "its folder belongs to user 1001, not to you";
    QTest::newRow("a user's own, read by that user") << nobody << nobody << nobody << nobody << 0600u << "";
    QTest::newRow("root's file, read by a user")
        << root << nobody << nobody << nobody << 0644u << "it belongs to user 0, not to you";
    QTest::newRow("root's folder, read by a user")
        << nobody << root << nobody << nobody << 0600u << "its folder belongs to user 0, not to you";
    // The effective user is the one file modes are checked against: it is "you".
    QTest::newRow("the effective user's, real user another") << nobody << nobody << other << nobody << 0600u << "";
    QTest::newRow("the real user's, effective user another")
        << other << nobody << other << nobody << 0644u << "it belongs to user 1001, not to you";
}

// Root can hand files to anyone and read as anyone: the reads as another user run in a copy of this
// test started through setpriv with that real and effective user.
void SettingsTest::ownership()
{
    QFETCH(uint, fileOwner);
    QFETCH(uint, folderOwner);
    QFETCH(uint, realUser);
    QFETCH(uint, effectiveUser);
    QFETCH(uint, mode);
    QFETCH(QString, exposure);
    if (geteuid() != 0)
        QSKIP("handing files to other users needs root");

    const QString folder = m_dir->filePath("stopwatch");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/stopwatch.ini";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\nConnectionString=\"Data Source=d;Password=p\"\n");
    file.close();
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
    QCOMPARE(chown(native.constData(), fileOwner, fileOwner), 0);
    QCOMPARE(chmod(native.constData(), mode), 0);

    QString value;
    QString seen;
    bool ownerOnly = false;
    if (realUser == 0 && effectiveUser == 0) {
        const platform::IniValue read = readSetting(path.toStdU16String());
        QVERIFY(read.problem.empty());
        value = QString::fromStdU16String(read.value.value_or(u""));
        ownerOnly = read.ownerOnly;
        seen = QString::fromStdU16String(read.exposure);
    } else {
        const QString reader = m_dir->filePath("reader");
        QVERIFY(QFile::copy("/proc/self/exe", reader));
        QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QProcess process;
        process.start("setpriv",
            { QString("--ruid=%1").arg(realUser), QString("--euid=%1").arg(effectiveUser),
                QString("--regid=%1").arg(effectiveUser), "--clear-groups", "--", reader, "--read-setting", path });
        QVERIFY2(process.waitForFinished(20000), qPrintable(process.errorString()));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardError().constData());
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("problem:"));
        value = lines[1].mid(6);
        ownerOnly = lines[2] == "ownerOnly:1";
        seen = lines[3].mid(9);
    }
    QCOMPARE(value, QString("Data Source=d;Password=p"));
    QCOMPARE(seen, exposure);
    QCOMPARE(ownerOnly, exposure.isEmpty());
}

namespace {

// The reader of ownership(), in a process of another user: what it read, one field a line.
[[noreturn]] void readSettingChild(const char* path)
{
    const platform::IniValue read = readSetting(QString::fromUtf8(path).toStdU16String());
    std::printf("problem:%s\nvalue:%s\nownerOnly:%d\nexposure:%s",
        QString::fromStdU16String(read.problem).toUtf8().constData(),
        QString::fromStdU16String(read.value.value_or(u"")).toUtf8().constData(), read.ownerOnly ? 1 : 0,
        QString::fromStdU16String(read.exposure).toUtf8().constData());
    std::fflush(stdout);
    // Whose real and effective users differ, the kernel lets no one trace it, and LeakSanitizer's exit
    // check (which traces) would fail: end without it.
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--read-setting") == 0)
        readSettingChild(argv[2]);
    SettingsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
