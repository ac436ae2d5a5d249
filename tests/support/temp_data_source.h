#pragma once

// A data source "zuror8" of the test's own on the SQLite3 driver, with the ranklist table, and a
// setting folder of its own, so no test ever reads the user's.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "platform/odbc.h"

class TempDataSource
{
public:
    explicit TempDataSource(bool withTable = true)
    {
        const QString db = m_dir.filePath(QStringLiteral("ranklist.db"));
        QFile ini(m_dir.filePath(QStringLiteral("odbc.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[zuror8]\nDriver=SQLite3\nDatabase=" + db.toUtf8() + "\nTimeout=2000\n");
        ini.close();
        qputenv("ODBCINI", ini.fileName().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        if (withTable)
            execute(u"create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT DEFAULT "
                    u"(datetime('now','localtime')), real_time TEXT)");
    }

    void execute(const std::u16string& statement)
    {
        platform::odbc::Connection connection;
        connection.connect(u"zuror8", u"", u"");
        connection.execute(statement);
    }

    platform::odbc::ResultSet rows()
    {
        platform::odbc::Connection connection;
        connection.connect(u"zuror8", u"", u"");
        return connection.query(u"select * from ranklist");
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes the setting file with the given connection string (quoted as QSettings writes it).
    void writeSetting(
        const QByteArray& connectionString, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("config/stopwatch")));
        QFile file(m_dir.filePath(QStringLiteral("config/stopwatch/stopwatch.ini")));
        file.open(QIODevice::WriteOnly);
        file.write("[database]\nConnectionString=\"" + connectionString + "\"\n");
        file.close();
        file.setPermissions(permissions);
    }

private:
    QTemporaryDir m_dir;
};
