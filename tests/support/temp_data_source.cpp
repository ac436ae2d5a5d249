#include "support/temp_data_source.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace support {

TempDataSourceFolder::TempDataSourceFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/stopwatch-data.XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temp folder");
    m_path = pattern;
    std::ofstream(path("odbc.ini")) << "[zuror8]\nDriver=SQLite3\nDatabase=" << path("ranklist.db")
                                    << "\nTimeout=2000\n";
    std::filesystem::create_directory(path("config"));
    ::setenv("ODBCINI", path("odbc.ini").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
}

TempDataSourceFolder::~TempDataSourceFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace support
