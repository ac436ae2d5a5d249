// The SQLite ODBC driver that the installer carries, driven as a driver manager drives it: loaded from
// its file, its entry points looked up by name and called directly. Wine's odbc32 hands every call to
// the host's unixODBC and cannot load a Windows driver, so this is as close as wine gets to the
// program's own connection.
//
//   STOPWATCH_TEST_DRIVER       the driver DLL
//   STOPWATCH_TEST_DATABASE     an empty database with the ranklist table, as the installer puts it
//   STOPWATCH_TEST_DATA_SOURCE  (the installed program's check) a data source made for the driver:
//                               "through the data source" connects by its name, as the program does,
//                               and the driver finds the database through the data source's keys
// Paths are Windows paths; a Unix one (as ctest passes it) is taken as wine's Z: drive.

#include <doctest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include "support/doctest_text.h"
#include "records/ranklist.h"
#include "win32_test_support.h"

namespace {

std::wstring variable(const wchar_t* name)
{
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

std::wstring windowsPath(std::wstring path)
{
    if (!path.empty() && path.front() == L'/')
        path.insert(0, L"Z:");
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

std::wstring requiredPath(const wchar_t* name)
{
    const std::wstring value = variable(name);
    REQUIRE_MESSAGE(!value.empty(), "the test needs the variable " << u16(name));
    return windowsPath(value);
}

// The driver's entry points, by the names a driver manager asks GetProcAddress for.
struct Driver
{
    HMODULE module = nullptr;
    SQLRETURN(SQL_API* allocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN(SQL_API* setEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN(SQL_API* driverConnect)
    (SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) = nullptr;
    SQLRETURN(SQL_API* connect)
    (SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) = nullptr;
    SQLRETURN(SQL_API* execDirect)(SQLHSTMT, SQLWCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN(SQL_API* numResultCols)(SQLHSTMT, SQLSMALLINT*) = nullptr;
    SQLRETURN(SQL_API* describeCol)
    (SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
        = nullptr;
    SQLRETURN(SQL_API* fetch)(SQLHSTMT) = nullptr;
    SQLRETURN(SQL_API* getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    SQLRETURN(SQL_API* getDiagRec)
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN(SQL_API* disconnect)(SQLHDBC) = nullptr;
    SQLRETURN(SQL_API* freeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;

    explicit Driver(const std::wstring& path)
    {
        module = LoadLibraryW(path.c_str());
        REQUIRE_MESSAGE(module != nullptr, "LoadLibraryW(" << u16(path) << ") failed with " << GetLastError());
        resolve(allocHandle, "SQLAllocHandle");
        resolve(setEnvAttr, "SQLSetEnvAttr");
        resolve(driverConnect, "SQLDriverConnectW");
        resolve(connect, "SQLConnectW");
        resolve(execDirect, "SQLExecDirectW");
        resolve(numResultCols, "SQLNumResultCols");
        resolve(describeCol, "SQLDescribeColW");
        resolve(fetch, "SQLFetch");
        resolve(getData, "SQLGetData");
        resolve(getDiagRec, "SQLGetDiagRecW");
        resolve(disconnect, "SQLDisconnect");
        resolve(freeHandle, "SQLFreeHandle");
    }
    ~Driver() { FreeLibrary(module); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    template <typename Function> void resolve(Function& function, const char* name)
    {
        void* const address = reinterpret_cast<void*>(GetProcAddress(module, name));
        REQUIRE_MESSAGE(address != nullptr, "the driver exports no " << std::string(name));
        function = reinterpret_cast<Function>(address);
    }

    std::u16string diagnostic(SQLSMALLINT type, SQLHANDLE handle) const
    {
        SQLWCHAR state[6] {};
        SQLWCHAR message[1024] {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(getDiagRec(type, handle, 1, state, &native, message, 1024, &length)))
            return u"(no diagnostic)";
        return u16(reinterpret_cast<wchar_t*>(state)) + u" " + u16(reinterpret_cast<wchar_t*>(message));
    }
};

using Row = std::vector<std::u16string>;

// An environment and a connection of the driver's, connected by connectWith and ended in order.
class Connection
{
public:
    template <typename Connect>
    Connection(const Driver& driver, Connect connectWith)
        : m_driver(driver)
    {
        REQUIRE(SQL_SUCCEEDED(m_driver.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
        REQUIRE(SQL_SUCCEEDED(
            m_driver.setEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
        REQUIRE(SQL_SUCCEEDED(m_driver.allocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
        const SQLRETURN result = connectWith(m_dbc);
        REQUIRE_MESSAGE(SQL_SUCCEEDED(result), "connecting failed: " << m_driver.diagnostic(SQL_HANDLE_DBC, m_dbc));
        m_connected = true;
    }
    ~Connection()
    {
        if (m_connected)
            CHECK(SQL_SUCCEEDED(m_driver.disconnect(m_dbc)));
        m_driver.freeHandle(SQL_HANDLE_DBC, m_dbc);
        m_driver.freeHandle(SQL_HANDLE_ENV, m_env);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement; the text of the failure when there is one, empty on success.
    std::u16string run(const std::u16string& statement, std::vector<Row>* rows = nullptr,
        std::vector<std::u16string>* columns = nullptr) const
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        REQUIRE(SQL_SUCCEEDED(m_driver.allocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)));
        std::wstring text = wide(statement);
        std::u16string failure;
        if (!SQL_SUCCEEDED(m_driver.execDirect(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))) {
            failure = m_driver.diagnostic(SQL_HANDLE_STMT, stmt);
        } else if (rows != nullptr) {
            SQLSMALLINT count = 0;
            REQUIRE(SQL_SUCCEEDED(m_driver.numResultCols(stmt, &count)));
            for (SQLUSMALLINT column = 1; columns != nullptr && column <= count; ++column) {
                SQLWCHAR name[128] {};
                SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                REQUIRE(SQL_SUCCEEDED(
                    m_driver.describeCol(stmt, column, name, 128, &length, &type, &size, &digits, &nullable)));
                columns->push_back(u16(reinterpret_cast<wchar_t*>(name)));
            }
            while (m_driver.fetch(stmt) == SQL_SUCCESS) {
                Row row;
                for (SQLUSMALLINT column = 1; column <= count; ++column) {
                    SQLWCHAR value[256] {};
                    SQLLEN length = 0;
                    REQUIRE(SQL_SUCCEEDED(m_driver.getData(stmt, column, SQL_C_WCHAR, value, sizeof value, &length)));
                    row.push_back(length == SQL_NULL_DATA ? u"NULL" : u16(reinterpret_cast<wchar_t*>(value)));
                }
                rows->push_back(row);
            }
        }
        m_driver.freeHandle(SQL_HANDLE_STMT, stmt);
        return failure;
    }

private:
    const Driver& m_driver;
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

// The keys of a connection string, as the program's own layer would never build one: the driver is
// called directly, so only it reads them.
auto byConnectionString(const Driver& driver, const std::wstring& dll, const std::wstring& database)
{
    return [&driver, text = L"Driver=" + dll + L";Database=" + database + L";Timeout=2000;"](SQLHDBC dbc) mutable {
        SQLWCHAR out[1024] {};
        SQLSMALLINT length = 0;
        return driver.driverConnect(
            dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
    };
}

// The statements as the program's query hands them over: its lines, each with CR LF.
std::u16string insertOf(const std::u16string& reading)
{
    return records::FormatInsertStatement(reading) + u"\r\n";
}
const std::u16string kSelect = u"select * from ranklist;\r\n";

// A local time as SQLite's datetime() writes it: YYYY-MM-DD HH:MM:SS.
bool isTimestamp(const std::u16string& text)
{
    if (text.size() != 19)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t expected = i == 4 || i == 7 ? u'-' : i == 10 ? u' ' : i == 13 || i == 16 ? u':' : u'0';
        if (expected == u'0' ? (text[i] < u'0' || text[i] > u'9') : text[i] != expected)
            return false;
    }
    return true;
}

// Records the readings and checks that the select gives each back with its own id and a time.
void recordAndReadBack(const Connection& connection, const std::vector<std::u16string>& readings)
{
    std::vector<Row> before;
    REQUIRE(connection.run(kSelect, &before) == u"");
    for (const std::u16string& reading : readings)
        REQUIRE(connection.run(insertOf(reading)) == u"");
    std::vector<Row> rows;
    std::vector<std::u16string> columns;
    REQUIRE(connection.run(kSelect, &rows, &columns) == u"");
    CHECK(columns == std::vector<std::u16string> { u"id", u"time", u"real_time" });
    REQUIRE(rows.size() == before.size() + readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const Row& row = rows[before.size() + i];
        CAPTURE(row[2]);
        CHECK(row[0] == u16(std::to_wstring(before.size() + i + 1)));
        CHECK(isTimestamp(row[1]));
        CHECK(row[2] == readings[i]);
    }
}

std::wstring copyOfDatabase(const TempFolder& folder)
{
    const std::wstring copy = folder.file(L"ranklist.db");
    REQUIRE(CopyFileW(requiredPath(L"STOPWATCH_TEST_DATABASE").c_str(), copy.c_str(), TRUE));
    return copy;
}

} // namespace

TEST_CASE("the program's insert and select on the installer's database, which keeps the rows")
{
    const std::wstring dll = requiredPath(L"STOPWATCH_TEST_DRIVER");
    const Driver driver(dll);
    const TempFolder folder;
    const std::wstring database = copyOfDatabase(folder);
    {
        const Connection connection(driver, byConnectionString(driver, dll, database));
        recordAndReadBack(connection, { u"00:01:02", u"", u"59:59:59" });
    }
    // A new connection reads the same rows: they went into the file, not into a database in memory.
    const Connection again(driver, byConnectionString(driver, dll, database));
    std::vector<Row> rows;
    REQUIRE(again.run(kSelect, &rows) == u"");
    REQUIRE(rows.size() == 3);
    CHECK(rows[0][2] == u"00:01:02");
    CHECK(rows[2][2] == u"59:59:59");
}

TEST_CASE("a database without the table gives the driver's own text")
{
    const std::wstring dll = requiredPath(L"STOPWATCH_TEST_DRIVER");
    const Driver driver(dll);
    const TempFolder folder;
    const Connection connection(driver, byConnectionString(driver, dll, folder.file(L"new.db")));
    const std::u16string failure = connection.run(kSelect);
    CHECK(failure.find(u"no such table: ranklist") != std::u16string::npos);
    CHECK(connection.run(insertOf(u"00:00:01")).find(u"no such table: ranklist") != std::u16string::npos);
}

TEST_CASE("through the data source" * doctest::skip(variable(L"STOPWATCH_TEST_DATA_SOURCE").empty()))
{
    const Driver driver(requiredPath(L"STOPWATCH_TEST_DRIVER"));
    std::wstring name = variable(L"STOPWATCH_TEST_DATA_SOURCE");
    REQUIRE(!name.empty());
    // As the program connects: the name, the login dialog's user and an empty password.
    std::wstring user = L"root", password;
    const Connection connection(driver, [&](SQLHDBC dbc) {
        return driver.connect(dbc, reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS,
            reinterpret_cast<SQLWCHAR*>(user.data()), SQL_NTS, reinterpret_cast<SQLWCHAR*>(password.data()), SQL_NTS);
    });
    recordAndReadBack(connection, { u"00:00:42" });
}
