/* The floor: connect, select and keep every cell as a UTF-16 string, with nothing else around it.
   Prints the rows, the seconds from connect to the last cell and the peak resident KiB. */

#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uchar.h>

#include <sql.h>
#include <sqlext.h>

static long peakKib(void)
{
    char line[256];
    long kib = -1;
    FILE* status = fopen("/proc/self/status", "r");
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = strtol(line + 6, NULL, 10);
    if (status)
        fclose(status);
    return kib;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void check(SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc)) {
        fprintf(stderr, "bench_ranklist_bare: %s failed\n", what);
        exit(1);
    }
}

int main(void)
{
    static SQLWCHAR dsn[] = u"zuror8", user[] = u"root", password[] = u"", select[] = u"select * from ranklist;";
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLSMALLINT columns = 0;
    SQLWCHAR piece[256];
    SQLLEN indicator;
    SQLWCHAR** cells = NULL;
    size_t count = 0, capacity = 0;
    SQLRETURN rc;

    const double start = now();
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "SQLAllocHandle");
    check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle");
    check(SQLConnectW(dbc, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS), "SQLConnectW");
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
    check(SQLExecDirectW(stmt, select, SQL_NTS), "SQLExecDirectW");
    check(SQLNumResultCols(stmt, &columns), "SQLNumResultCols");
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        check(rc, "SQLFetch");
        for (SQLUSMALLINT column = 1; column <= (SQLUSMALLINT)columns; ++column) {
            check(SQLGetData(stmt, column, SQL_C_WCHAR, piece, sizeof piece, &indicator), "SQLGetData");
            if (indicator == SQL_NO_TOTAL || indicator >= (SQLLEN)sizeof piece)
                check(SQL_ERROR, "a cell longer than the buffer");
            const size_t bytes = indicator == SQL_NULL_DATA ? 0 : (size_t)indicator;
            SQLWCHAR* cell = malloc(bytes + sizeof(SQLWCHAR));
            if (cell == NULL)
                check(SQL_ERROR, "malloc");
            memcpy(cell, piece, bytes);
            cell[bytes / sizeof(SQLWCHAR)] = 0;
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 64;
                cells = realloc(cells, capacity * sizeof *cells);
                if (cells == NULL)
                    check(SQL_ERROR, "realloc");
            }
            cells[count++] = cell;
        }
    }
    const double seconds = now() - start;
    printf("%zu %.6f %ld\n", columns ? count / (size_t)columns : 0, seconds, peakKib());
    return 0;
}
