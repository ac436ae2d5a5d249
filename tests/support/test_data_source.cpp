#include "support/test_data_source.h"

#include <filesystem>
#include <fstream>

#include "app/setting.h"

namespace {

std::filesystem::path settingFile()
{
    return std::filesystem::path(settingFilePath());
}

} // namespace

TestDataSource::TestDataSource(bool withTable)
{
    std::error_code ignored;
    std::filesystem::remove(settingFile(), ignored);
    // Dropping the table also forgets its AUTOINCREMENT count: ids start at 1 again.
    execute(u"drop table if exists ranklist");
    if (withTable)
        execute(kCreateTable);
}

void TestDataSource::execute(const std::u16string& statement)
{
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", u"", u"");
    connection.execute(statement);
}

platform::odbc::ResultSet TestDataSource::rows()
{
    platform::odbc::Connection connection;
    connection.connect(u"zuror8", u"", u"");
    return connection.query(u"select * from ranklist");
}

void TestDataSource::writeSetting(const std::string& connectionString, bool ownerOnly)
{
    const std::filesystem::path file = settingFile();
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "[database]\nConnectionString=\"" << connectionString << "\"\n";
    }
    using std::filesystem::perms;
    std::filesystem::permissions(file,
        ownerOnly ? perms::owner_read | perms::owner_write
                  : perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}
