#pragma once

// The data source "zuror8" of the test's own, on the SQLite3 driver, as either build reaches it: the
// build writes its odbc.ini and names it in the test's ODBCINI (stopwatch_test_data_source), and
// gives the test a setting folder of its own. Each instance starts from an empty ranklist table and
// no setting file, so no test ever reads the user's or another case's.

#include <string>

#include "platform/odbc.h"

class TestDataSource
{
public:
    explicit TestDataSource(bool withTable = true);
    TestDataSource(const TestDataSource&) = delete;
    TestDataSource& operator=(const TestDataSource&) = delete;

    void execute(const std::u16string& statement);
    platform::odbc::ResultSet rows();
    // The program's setting file with this connection string, readable by its owner alone unless said.
    static void writeSetting(const std::string& connectionString, bool ownerOnly = true);

    static constexpr char16_t kCreateTable[] = u"create table ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                               u"time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT)";
};
