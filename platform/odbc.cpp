#include "platform/odbc.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

// The system's ODBC headers, from the implementation folder of the system built for.
#include "odbc_headers.h"

#include "platform/exceptions.h"
#include "platform/utf.h"

namespace platform::odbc {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters must be UTF-16");

// Diagnostic records beyond this many add nothing a user can act on.
constexpr SQLSMALLINT kMaxDiagnosticRecords = 64;
// Most cells fit in one piece; longer ones come in several.
constexpr std::size_t kPieceChars = 256;
// Cells are stored in blocks of this many characters, a longer cell in a block of its own.
constexpr std::size_t kBlockChars = 32768;

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

SQLWCHAR* wide(const std::u16string& text)
{
    // The driver manager takes non-const pointers for input texts it never writes.
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.data()));
}

class Handle
{
public:
    Handle() = default;
    explicit Handle(SQLSMALLINT type)
        : m_type(type)
    {
    }
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept
        : m_type(other.m_type)
        , m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_type = other.m_type;
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return m_handle; }
    SQLHANDLE* out() { return &m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset()
    {
        if (m_handle != nullptr)
            SQLFreeHandle(m_type, m_handle);
        m_handle = nullptr;
    }

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = nullptr;
};

// Every record's text, driver manager's and driver's alike, as they give it, one a line.
std::u16string diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::u16string joined;
    if (handle == nullptr)
        return joined;
    std::u16string text(SQL_MAX_MESSAGE_LENGTH, u'\0');
    for (SQLSMALLINT record = 1; record <= kMaxDiagnosticRecords; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        auto get = [&] {
            return SQLGetDiagRecW(type, handle, record, state, &native, wide(text),
                static_cast<SQLSMALLINT>(std::min<std::size_t>(text.size(), std::numeric_limits<SQLSMALLINT>::max())),
                &length);
        };
        SQLRETURN rc = get();
        if (!succeeded(rc))
            break;
        if (length >= 0 && static_cast<std::size_t>(length) >= text.size()) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = get();
            if (!succeeded(rc))
                break;
        }
        std::u16string_view message(text.data(), std::clamp<std::size_t>(length, 0, text.size() - 1));
        message = message.substr(0, std::min(message.size(), message.find(u'\0')));
        while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r'))
            message.remove_suffix(1);
        if (message.empty())
            continue;
        if (!joined.empty())
            joined += u'\n';
        joined += message;
    }
    return joined;
}

template <typename Error>
[[noreturn]] void fail(const Handle& handle, const Handle& fallbackHandle, std::u16string fallback)
{
    std::u16string message = diagnostics(handle.type(), handle.get());
    if (message.empty())
        message = diagnostics(fallbackHandle.type(), fallbackHandle.get());
    throw Error(message.empty() ? std::move(fallback) : std::move(message));
}

constexpr char16_t kStatementFailed[] = u"The statement failed";

// Reads one cell as text into the result, in pieces when it is longer than the buffer.
void readCell(const Handle& statement, const Handle& connection, SQLUSMALLINT column, ResultSet& result)
{
    std::array<SQLWCHAR, kPieceChars> piece;
    constexpr SQLLEN pieceBytes = sizeof(piece);
    const auto* chars = reinterpret_cast<const char16_t*>(piece.data());
    std::u16string longCell;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement.get(), column, SQL_C_WCHAR, piece.data(), pieceBytes, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!succeeded(rc))
            fail<EOleException>(statement, connection, kStatementFailed);
        if (indicator == SQL_NULL_DATA)
            break;
        if (indicator != SQL_NO_TOTAL && indicator < pieceBytes) {
            const std::u16string_view last(chars, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
            if (longCell.empty()) {
                result.appendCell(last);
                return;
            }
            longCell += last;
            break;
        }
        // A full piece: everything up to its terminator, then the rest on the next call.
        longCell.append(chars, std::find(chars, chars + kPieceChars - 1, u'\0') - chars);
        if (indicator != SQL_NO_TOTAL)
            longCell.reserve(longCell.size() + static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
    }
    result.appendCell(longCell);
}

std::u16string columnName(const Handle& statement, const Handle& connection, SQLUSMALLINT column)
{
    std::u16string name(128, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        SQLSMALLINT length = 0;
        SQLSMALLINT dataType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        const SQLRETURN rc = SQLDescribeColW(statement.get(), column, wide(name), static_cast<SQLSMALLINT>(name.size()),
            &length, &dataType, &size, &digits, &nullable);
        if (!succeeded(rc))
            fail<EOleException>(statement, connection, kStatementFailed);
        if (length < 0)
            length = 0;
        if (static_cast<std::size_t>(length) < name.size()) {
            name.resize(static_cast<std::size_t>(length));
            return name;
        }
        name.assign(static_cast<std::size_t>(length) + 1, u'\0');
    }
    name.resize(name.size() - 1);
    return name;
}

// One SQLConnectW call, shared between the caller and the thread that makes it, so that a caller
// who stops waiting can leave the handle to the thread: it frees it whenever the driver returns.
struct ConnectAttempt
{
    std::shared_ptr<Handle> environment; // outlives the connection handle made from it
    Handle connection { SQL_HANDLE_DBC };
    std::u16string dsn;
    std::u16string user;
    std::u16string password;

    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool abandoned = false;
    SQLRETURN result = SQL_ERROR;
    std::u16string message;

    void run()
    {
        const SQLRETURN rc = SQLConnectW(connection.get(), wide(dsn), static_cast<SQLSMALLINT>(dsn.size()), wide(user),
            static_cast<SQLSMALLINT>(user.size()), wide(password), static_cast<SQLSMALLINT>(password.size()));
        std::u16string text = succeeded(rc) ? std::u16string() : diagnostics(SQL_HANDLE_DBC, connection.get());
        std::unique_lock lock(mutex);
        if (abandoned) {
            lock.unlock();
            if (succeeded(rc))
                SQLDisconnect(connection.get());
            connection.reset();
            return;
        }
        result = rc;
        message = std::move(text);
        finished = true;
        finishedChanged.notify_one();
    }
};

} // namespace

ResultSet::ResultSet(std::vector<std::u16string> columnNames)
    : m_columnNames(std::move(columnNames))
{
}

std::u16string_view ResultSet::cellView(std::size_t row, std::size_t column) const
{
    if (column >= m_columnNames.size())
        throw std::out_of_range("ResultSet: no such column");
    return m_cells.at(row * m_columnNames.size() + column);
}

void ResultSet::appendCell(std::u16string_view text)
{
    if (text.empty()) {
        m_cells.emplace_back();
        return;
    }
    if (text.size() > m_blockFree) {
        const std::size_t size = std::max(text.size(), kBlockChars);
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        m_blockNext = m_blocks.back().get();
        m_blockFree = size;
    }
    const char16_t* start = m_blockNext;
    m_blockNext = std::copy(text.begin(), text.end(), m_blockNext);
    m_blockFree -= text.size();
    m_cells.emplace_back(start, text.size());
}

struct Connection::Handles
{
    std::shared_ptr<Handle> environment;
    Handle connection { SQL_HANDLE_DBC };
    bool connected = false;

    // A statement on the open connection; failures to make one are the connection's.
    Handle newStatement()
    {
        if (!connected)
            throw EDatabaseError(u"The connection to the data source is not open");
        Handle statement(SQL_HANDLE_STMT);
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection.get(), statement.out())))
            fail<EOleException>(connection, *environment, kStatementFailed);
        return statement;
    }

    void run(const Handle& statement, const std::u16string& text)
    {
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()))
            throw EOleException(u"The statement is too long");
        const SQLRETURN rc = SQLExecDirectW(statement.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
        // SQL_NO_DATA: a searched update or delete that touched no row.
        if (!succeeded(rc) && rc != SQL_NO_DATA)
            fail<EOleException>(statement, connection, kStatementFailed);
    }
};

Connection::Connection()
    : m_handles(std::make_unique<Handles>())
{
}

Connection::~Connection()
{
    disconnect();
}

void Connection::connect(
    const std::u16string& dsn, const std::u16string& user, const std::u16string& password, int loginTimeoutSeconds)
{
    disconnect();
    Handles& h = *m_handles;
    const std::u16string failed = u"Connection to data source " + dsn + u" failed";
    if (!h.environment) {
        auto environment = std::make_shared<Handle>(SQL_HANDLE_ENV);
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment->out())))
            throw EDatabaseError(failed);
        const SQLRETURN rc = SQLSetEnvAttr(environment->get(), SQL_ATTR_ODBC_VERSION,
            reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0);
        if (!succeeded(rc)) {
            const std::u16string message = diagnostics(SQL_HANDLE_ENV, environment->get());
            throw EDatabaseError(message.empty() ? failed : message);
        }
        h.environment = std::move(environment);
    }
    constexpr auto kShortMax = static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max());
    if (dsn.size() > kShortMax || user.size() > kShortMax || password.size() > kShortMax)
        throw EDatabaseError(failed);

    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->environment = h.environment;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.environment->get(), attempt->connection.out())))
        fail<EDatabaseError>(*h.environment, Handle(), failed);
    const int seconds = std::max(loginTimeoutSeconds, 0);
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(seconds));
    // Drivers that honour these bound the wait themselves and report it in their own words.
    SQLSetConnectAttrW(attempt->connection.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    SQLSetConnectAttrW(attempt->connection.get(), SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0);
    attempt->dsn = dsn;
    attempt->user = user;
    attempt->password = password;

    if (seconds == 0) {
        attempt->run();
    } else {
        // Some drivers ignore the login timeout (MariaDB's waits for a silent server's greeting
        // without end), so the wait is bounded here as well: the attempt runs on a thread of its
        // own, and the caller stops waiting at the timeout.
        std::thread([attempt] { attempt->run(); }).detach();
        std::unique_lock lock(attempt->mutex);
        if (!attempt->finishedChanged.wait_for(
                lock, std::chrono::seconds(seconds), [&] { return attempt->finished; })) {
            attempt->abandoned = true;
            throw EDatabaseError(u"The data source " + dsn + u" did not answer within "
                + toUtf16(std::to_string(seconds)) + u" seconds");
        }
    }
    attempt->password.clear();
    if (!succeeded(attempt->result)) {
        attempt->connection.reset();
        throw EDatabaseError(attempt->message.empty() ? failed : std::move(attempt->message));
    }
    h.connection = std::move(attempt->connection);
    h.connected = true;
}

bool Connection::connected() const
{
    return m_handles->connected;
}

void Connection::disconnect()
{
    Handles& h = *m_handles;
    if (h.connected)
        SQLDisconnect(h.connection.get());
    h.connected = false;
    h.connection.reset();
}

void Connection::execute(const std::u16string& statement)
{
    const Handle handle = m_handles->newStatement();
    m_handles->run(handle, statement);
}

ResultSet Connection::query(const std::u16string& statement)
{
    const Handle handle = m_handles->newStatement();
    const Handle& connection = m_handles->connection;
    m_handles->run(handle, statement);

    SQLSMALLINT columns = 0;
    if (!succeeded(SQLNumResultCols(handle.get(), &columns)))
        fail<EOleException>(handle, connection, kStatementFailed);
    std::vector<std::u16string> names;
    names.reserve(static_cast<std::size_t>(std::max<SQLSMALLINT>(columns, 0)));
    for (SQLSMALLINT column = 1; column <= columns; ++column)
        names.push_back(columnName(handle, connection, static_cast<SQLUSMALLINT>(column)));

    ResultSet result(std::move(names));
    if (columns > 0) {
        for (;;) {
            const SQLRETURN rc = SQLFetch(handle.get());
            if (rc == SQL_NO_DATA)
                break;
            if (!succeeded(rc))
                fail<EOleException>(handle, connection, kStatementFailed);
            for (SQLSMALLINT column = 1; column <= columns; ++column)
                readCell(handle, connection, static_cast<SQLUSMALLINT>(column), result);
        }
    }
    return result;
}

} // namespace platform::odbc
