// The floor of the grid's fetch under wine: connect to the data source zuror8, select and keep every
// cell as a UTF-16 string, with nothing else around it, in a console program. Prints the rows, the
// seconds from connect to the last cell and the peak working set in KiB, on one line.
#include <windows.h>

#include <psapi.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "bare_fetch: %s failed\n", what);
        std::exit(1);
    }
}

double seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int wmain()
{
    const double start = seconds();
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "SQLAllocHandle");
    check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle");
    check(SQLConnectW(dbc, const_cast<SQLWCHAR*>(L"zuror8"), SQL_NTS, const_cast<SQLWCHAR*>(L"root"), SQL_NTS,
              const_cast<SQLWCHAR*>(L""), SQL_NTS),
        "SQLConnectW");
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
    check(SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(L"select * from ranklist;"), SQL_NTS), "SQLExecDirectW");
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(stmt, &columns), "SQLNumResultCols");
    std::vector<std::wstring> cells;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        check(rc, "SQLFetch");
        for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
            SQLWCHAR piece[256];
            SQLLEN indicator = 0;
            check(SQLGetData(stmt, column, SQL_C_WCHAR, piece, sizeof piece, &indicator), "SQLGetData");
            if (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece))
                check(SQL_ERROR, "a cell longer than the buffer");
            const std::size_t length = indicator == SQL_NULL_DATA ? 0 : static_cast<std::size_t>(indicator) / 2;
            cells.emplace_back(piece, length);
        }
    }
    const double elapsed = seconds() - start;
    PROCESS_MEMORY_COUNTERS memory {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("%zu %.6f %zu\n", columns ? cells.size() / static_cast<std::size_t>(columns) : 0, elapsed,
        static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024));
    return 0;
}
