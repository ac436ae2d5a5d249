// An ODBC driver for the tests of the ODBC layer, loaded by the real driver manager (a data source's
// Driver= names this library): it shows what no real server can be made to show on cue. The
// statement's text says what it does:
//   fail STATE:message|STATE:message...   fails with those diagnostic records, in that order
//   block                                 waits until the test calls fakeDriverRelease (from then on
//                                         it returns at once), then succeeds
//   select                                one row, one column "one" holding "1"
//   anything else                         succeeds without a result
// The test reaches the control functions below through dlopen(RTLD_NOLOAD) of the same library.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Diagnostic
{
    std::string state;
    std::string message;
};

struct Handle
{
    std::vector<Diagnostic> diagnostics;
};

struct Environment : Handle
{
};

struct Connection : Handle
{
    int id = 0;
};

struct Statement : Handle
{
    Connection* connection = nullptr;
    bool hasRow = false;
    bool fetched = false;
    bool read = false;
};

std::mutex g_mutex;
std::condition_variable g_released;
bool g_blocking = true;
int g_blocked = 0;
int g_nextConnection = 1;
int g_disconnectDelayMs = 0;
std::string g_events;

void note(const std::string& event)
{
    const std::lock_guard lock(g_mutex);
    g_events += event + "\n";
}

std::string narrow(const SQLWCHAR* text, SQLINTEGER length)
{
    std::string result;
    if (text == nullptr)
        return result;
    for (SQLINTEGER i = 0; length == SQL_NTS ? text[i] != 0 : i < length; ++i)
        result += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    return result;
}

// Copies text into an ODBC output buffer of the given size in bytes (wide or not), as drivers do:
// cut to fit, terminated, the whole length reported in characters.
template <typename Char>
SQLRETURN copyOut(const std::string& text, Char* buffer, SQLSMALLINT bufferChars, SQLSMALLINT* length)
{
    if (length != nullptr)
        *length = static_cast<SQLSMALLINT>(text.size());
    if (buffer == nullptr || bufferChars <= 0)
        return text.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    const std::size_t fits = std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferChars) - 1);
    for (std::size_t i = 0; i < fits; ++i)
        buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    buffer[fits] = 0;
    return fits < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

Handle* handleOf(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return static_cast<Environment*>(handle);
    case SQL_HANDLE_DBC:
        return static_cast<Connection*>(handle);
    case SQL_HANDLE_STMT:
        return static_cast<Statement*>(handle);
    default:
        return nullptr;
    }
}

template <typename Char>
SQLRETURN diagnosticRecord(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, Char* state, SQLINTEGER* native,
    Char* message, SQLSMALLINT bufferChars, SQLSMALLINT* length)
{
    const Handle* h = handleOf(type, handle);
    if (h == nullptr)
        return SQL_INVALID_HANDLE;
    if (record < 1 || static_cast<std::size_t>(record) > h->diagnostics.size())
        return SQL_NO_DATA;
    const Diagnostic& d = h->diagnostics[static_cast<std::size_t>(record) - 1];
    if (state != nullptr)
        copyOut(d.state, state, 6, nullptr);
    if (native != nullptr)
        *native = 0;
    return copyOut(d.message, message, bufferChars, length);
}

SQLRETURN diagnosticCount(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value)
{
    const Handle* h = handleOf(type, handle);
    if (h == nullptr)
        return SQL_INVALID_HANDLE;
    if (record == 0 && field == SQL_DIAG_NUMBER && value != nullptr) {
        *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(h->diagnostics.size());
        return SQL_SUCCESS;
    }
    return SQL_NO_DATA;
}

template <typename Char>
SQLRETURN info(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferBytes, SQLSMALLINT* length)
{
    const auto text = [&](const std::string& answer) {
        const SQLRETURN rc
            = copyOut(answer, static_cast<Char*>(value), static_cast<SQLSMALLINT>(bufferBytes / sizeof(Char)), length);
        if (length != nullptr)
            *length = static_cast<SQLSMALLINT>(*length * sizeof(Char));
        return rc;
    };
    switch (type) {
    case SQL_DRIVER_ODBC_VER:
        return text("03.00");
    case SQL_DRIVER_NAME:
        return text("libstopwatch_fake_odbc.so");
    case SQL_DRIVER_VER:
        return text("01.00.0000");
    case SQL_DBMS_NAME:
        return text("fake");
    default:
        // The numeric answers the driver manager asks for are 16 or 32 bits wide: zero both.
        if (value != nullptr)
            std::memset(value, 0, bufferBytes >= 4 || bufferBytes == 0 ? 4 : static_cast<std::size_t>(bufferBytes));
        return SQL_SUCCESS;
    }
}

// "fail 08S01:text|HY000:more" gives those records.
std::vector<Diagnostic> parseFailure(const std::string& text)
{
    std::vector<Diagnostic> records;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('|', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t colon = item.find(':');
        records.push_back({ item.substr(0, colon), colon == std::string::npos ? "" : item.substr(colon + 1) });
        start = end + 1;
    }
    return records;
}

} // namespace

// The control of the tests.
FAKE_EXPORT void fakeDriverRelease()
{
    const std::lock_guard lock(g_mutex);
    g_blocking = false;
    g_released.notify_all();
}

FAKE_EXPORT int fakeDriverBlocked()
{
    const std::lock_guard lock(g_mutex);
    return g_blocked;
}

FAKE_EXPORT void fakeDriverSetDisconnectDelay(int milliseconds)
{
    const std::lock_guard lock(g_mutex);
    g_disconnectDelayMs = milliseconds;
}

// What happened, one event a line: "connect N", "disconnect N" (finished), "execute N TEXT".
FAKE_EXPORT const char* fakeDriverEvents()
{
    static thread_local std::string copy;
    const std::lock_guard lock(g_mutex);
    copy = g_events;
    return copy.c_str();
}

// The driver's entry points.
FAKE_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = new Environment;
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
        auto* connection = new Connection;
        const std::lock_guard lock(g_mutex);
        connection->id = g_nextConnection++;
        *output = connection;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        auto* statement = new Statement;
        statement->connection = static_cast<Connection*>(input);
        *output = statement;
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

FAKE_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        delete static_cast<Environment*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete static_cast<Connection*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        delete static_cast<Statement*>(handle);
        return SQL_SUCCESS;
    default:
        return SQL_INVALID_HANDLE;
    }
}

FAKE_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option)
{
    if (option == SQL_DROP)
        delete static_cast<Statement*>(statement);
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT)
{
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetInfo(
    SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferBytes, SQLSMALLINT* length)
{
    return info<SQLCHAR>(type, value, bufferBytes, length);
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetInfoW(
    SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferBytes, SQLSMALLINT* length)
{
    return info<SQLWCHAR>(type, value, bufferBytes, length);
}

FAKE_EXPORT SQLRETURN SQL_API SQLConnectW(
    SQLHDBC handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    note("connect " + std::to_string(static_cast<Connection*>(handle)->id));
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle)
{
    int delay = 0;
    {
        const std::lock_guard lock(g_mutex);
        delay = g_disconnectDelayMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    note("disconnect " + std::to_string(static_cast<Connection*>(handle)->id));
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length)
{
    auto* statement = static_cast<Statement*>(handle);
    statement->diagnostics.clear();
    const std::string sql = narrow(text, length);
    note("execute " + std::to_string(statement->connection->id) + " " + sql);
    if (sql.rfind("fail ", 0) == 0) {
        statement->diagnostics = parseFailure(sql.substr(5));
        return SQL_ERROR;
    }
    if (sql == "block") {
        std::unique_lock lock(g_mutex);
        ++g_blocked;
        g_released.wait(lock, [] { return !g_blocking; });
        --g_blocked;
        return SQL_SUCCESS;
    }
    statement->hasRow = sql == "select";
    statement->fetched = statement->read = false;
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* columns)
{
    *columns = static_cast<Statement*>(handle)->hasRow ? 1 : 0;
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT, SQLUSMALLINT, SQLWCHAR* name, SQLSMALLINT bufferChars,
    SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    if (type != nullptr)
        *type = SQL_VARCHAR;
    if (size != nullptr)
        *size = 8;
    if (digits != nullptr)
        *digits = 0;
    if (nullable != nullptr)
        *nullable = SQL_NULLABLE;
    return copyOut(std::string("one"), name, bufferChars, nameLength);
}

FAKE_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT handle)
{
    auto* statement = static_cast<Statement*>(handle);
    if (!statement->hasRow || statement->fetched)
        return SQL_NO_DATA;
    statement->fetched = true;
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetData(
    SQLHSTMT handle, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER value, SQLLEN bufferBytes, SQLLEN* indicator)
{
    auto* statement = static_cast<Statement*>(handle);
    if (statement->read)
        return SQL_NO_DATA;
    statement->read = true;
    SQLSMALLINT length = 0;
    copyOut(std::string("1"), static_cast<SQLWCHAR*>(value), static_cast<SQLSMALLINT>(bufferBytes / 2), &length);
    if (indicator != nullptr)
        *indicator = length * 2;
    return SQL_SUCCESS;
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
    SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferChars, SQLSMALLINT* length)
{
    return diagnosticRecord(type, handle, record, state, native, message, bufferChars, length);
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
    SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferChars, SQLSMALLINT* length)
{
    return diagnosticRecord(type, handle, record, state, native, message, bufferChars, length);
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
    SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*)
{
    return diagnosticCount(type, handle, record, field, value);
}

FAKE_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
    SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*)
{
    return diagnosticCount(type, handle, record, field, value);
}
