#pragma once

// Linux: a data source "zuror8" in a temp folder of its own, with the ranklist table, named in this
// process's ODBCINI, and a setting folder of its own in XDG_CONFIG_HOME, for this process and the
// ones it starts. For tests that cannot use the build's (TestDataSource): one staged as another
// account, one that needs a fresh data source per case.

#include <string>
#include <string_view>

#include "support/temp_folder.h"
#include "support/test_data_source.h"

namespace support {

// The folder, removed with what it holds; its odbc.ini and config/ set in the environment.
class TempDataSourceFolder
{
public:
    TempDataSourceFolder();

    std::string path(std::string_view name) const { return m_folder.file(name); }

private:
    TempFolder m_folder;
};

} // namespace support

// The folder first: the data source it names is made afresh there.
class TempDataSource : private support::TempDataSourceFolder, public TestDataSource
{
public:
    explicit TempDataSource(bool withTable = true)
        : TestDataSource(withTable)
    {
    }

    using support::TempDataSourceFolder::path;
};
