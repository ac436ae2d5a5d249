#include "support/temp_data_source.h"

#include <cstdlib>

namespace support {

TempDataSourceFolder::TempDataSourceFolder()
{
    writeFile(path("odbc.ini"), "[zuror8]\nDriver=SQLite3\nDatabase=" + path("ranklist.db") + "\nTimeout=2000\n");
    makeFolders(path("config"));
    ::setenv("ODBCINI", path("odbc.ini").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
}

} // namespace support
