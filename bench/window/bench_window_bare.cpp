// The bare Qt window: with --idle it only shows itself (for the start-up watcher), with --idle --odbc
// it first connects to the data source and selects the ranking list twice, as the program's start
// does, and disconnects at the end; otherwise it runs its 10 ms clock and prints its CPU use per second, its X server's
// and its resident memory.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include <sql.h>
#include <sqlext.h>

#include "support/paint_counter.h"
#include "bare_window.h"
#include "measure.h"

namespace {

void check(SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "bench_window_bare: %s failed\n", what);
        std::exit(1);
    }
}

SQLWCHAR* wide(const char16_t* text)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text));
}

struct Connection
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

// The program's connect and its two selects, straight on the ODBC API, every cell kept as UTF-16.
// The connection stays open while the window does, as the program's.
Connection connectAndSelectTwice()
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "SQLAllocHandle");
    check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle");
    check(SQLConnectW(dbc, wide(u"zuror8"), SQL_NTS, wide(u"root"), SQL_NTS, wide(u""), SQL_NTS), "SQLConnectW");
    static std::vector<std::u16string> cells;
    for (int select = 0; select < 2; ++select) {
        cells.clear();
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
        check(SQLExecDirectW(stmt, wide(u"select * from ranklist;"), SQL_NTS), "SQLExecDirectW");
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(stmt, &columns), "SQLNumResultCols");
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
            check(rc, "SQLFetch");
            for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
                char16_t piece[256];
                SQLLEN indicator = 0;
                check(SQLGetData(stmt, column, SQL_C_WCHAR, piece, sizeof piece, &indicator), "SQLGetData");
                if (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof piece))
                    check(SQL_ERROR, "a cell longer than the buffer");
                cells.emplace_back(piece, indicator > 0 ? std::size_t(indicator) / sizeof(char16_t) : 0);
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    return { env, dbc };
}

void disconnect(const Connection& connection)
{
    SQLDisconnect(connection.dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, connection.dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, connection.env);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--idle") == 0) {
        const bool odbc = argc > 2 && std::strcmp(argv[2], "--odbc") == 0;
        const Connection connection = odbc ? connectAndSelectTwice() : Connection {};
        BareWindow window;
        window.show();
        const int code = QApplication::exec();
        if (odbc)
            disconnect(connection);
        return code;
    }
    BareWindow window;
    window.show();

    const double warmUp = bench::envSeconds("BENCH_WARM_UP_S", 1);
    const double measured = bench::envSeconds("BENCH_MEASURE_S", 5);
    PaintCounter paints(window.label());
    bench::CpuWindow cpu;
    window.startClock();
    QTimer::singleShot(int(warmUp * 1000), [&] {
        paints.count = 0;
        cpu.start();
    });
    QTimer::singleShot(int((warmUp + measured) * 1000), [&] {
        cpu.stopAndPrint();
        std::printf("label_paints=%d\n", paints.count);
        QApplication::quit();
    });
    return QApplication::exec();
}
