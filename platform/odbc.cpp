#include "platform/odbc.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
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

// The one pair of places where our UTF-16 texts and the driver manager's wide characters (unsigned
// short with unixODBC, wchar_t on Windows) are taken for each other.
SQLWCHAR* wide(const std::u16string& text)
{
    // The driver manager takes non-const pointers for input texts it never writes.
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.data()));
}

const char16_t* utf16(const SQLWCHAR* chars)
{
    return reinterpret_cast<const char16_t*>(chars);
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

// SQLSTATE class 08 is the connection's own; MariaDB's driver also names a dropped link in words.
bool saysLinkLost(std::u16string_view state, std::u16string_view message)
{
    return state.starts_with(u"08") || message.find(u"gone away") != std::u16string_view::npos
        || message.find(u"Lost connection") != std::u16string_view::npos;
}

struct Diagnostics
{
    // Every record's text, driver manager's and driver's alike, as they give it, one a line.
    std::u16string text;
    bool linkLost = false;
};

Diagnostics diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    Diagnostics found;
    if (handle == nullptr)
        return found;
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
        if (saysLinkLost(std::u16string_view(utf16(state), 5), message))
            found.linkLost = true;
        if (message.empty())
            continue;
        if (!found.text.empty())
            found.text += u'\n';
        found.text += message;
    }
    return found;
}

constexpr char16_t kStatementFailed[] = u"The statement failed";

// A statement failed on a link that is gone; the connection closes itself on it. The message is the
// driver's, and may be empty: the connection then words it.
class LinkLost : public EOleException
{
public:
    using EOleException::EOleException;
};

// The failure of a statement, from the handle's records or else the fallback handle's.
[[noreturn]] void failStatement(const Handle& handle, const Handle& fallbackHandle)
{
    Diagnostics found = diagnostics(handle.type(), handle.get());
    if (found.text.empty() && !found.linkLost)
        found = diagnostics(fallbackHandle.type(), fallbackHandle.get());
    if (found.linkLost)
        throw LinkLost(std::move(found.text));
    throw EOleException(found.text.empty() ? std::u16string(kStatementFailed) : std::move(found.text));
}

// Reads one cell as text into the result, in pieces when it is longer than the buffer.
void readCell(const Handle& statement, const Handle& connection, SQLUSMALLINT column, ResultSet& result)
{
    std::array<SQLWCHAR, kPieceChars> piece;
    constexpr SQLLEN pieceBytes = sizeof(piece);
    const char16_t* chars = utf16(piece.data());
    std::u16string longCell;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement.get(), column, SQL_C_WCHAR, piece.data(), pieceBytes, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!succeeded(rc))
            failStatement(statement, connection);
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
            failStatement(statement, connection);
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

std::u16string notAnswered(const std::u16string& dsn, int seconds)
{
    return u"The data source " + dsn + u" did not answer within " + toUtf16(std::to_string(seconds))
        + (seconds == 1 ? u" second" : u" seconds");
}

// A connection handle with the environment it was made in. Whoever lets go of it last closes it, on
// whatever thread that is: a call left waiting in the driver holds it until the driver returns.
struct Link
{
    std::shared_ptr<Handle> environment;
    Handle connection { SQL_HANDLE_DBC };
    bool open = false;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link()
    {
        if (open)
            SQLDisconnect(connection.get());
    }
};

// Runs calls into the driver on threads of their own, so that the wait for them can be bounded.
class BoundedCalls
{
public:
    // Runs work and waits at most seconds for it (0: on this thread, without a bound). False when the
    // wait ran out: the work goes on alone with whatever it holds, and is kept as the one left waiting.
    // work must not throw.
    bool run(std::function<void()> work, int seconds)
    {
        if (seconds <= 0) {
            work();
            return true;
        }
        auto state = std::make_shared<State>();
        std::thread thread([state, work = std::move(work)]() mutable {
            work();
            // What the work holds, a connection among it, is let go before the call counts as finished.
            work = nullptr;
            const std::lock_guard lock(state->mutex);
            state->finished = true;
            state->finishedChanged.notify_all();
        });
        std::unique_lock lock(state->mutex);
        const bool inTime
            = state->finishedChanged.wait_for(lock, std::chrono::seconds(seconds), [&] { return state->finished; });
        lock.unlock();
        if (inTime) {
            thread.join();
            return true;
        }
        thread.detach();
        m_leftWaiting = std::move(state);
        return false;
    }

    // The call left waiting has not yet come back from the driver.
    bool waiting()
    {
        if (!m_leftWaiting)
            return false;
        {
            const std::lock_guard lock(m_leftWaiting->mutex);
            if (!m_leftWaiting->finished)
                return true;
        }
        m_leftWaiting.reset();
        return false;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable finishedChanged;
        bool finished = false;
    };
    std::shared_ptr<State> m_leftWaiting;
};

// Runs one statement on the link and, when asked, fetches its whole result.
ResultSet runStatement(const Link& link, const std::u16string& text, bool fetch)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()))
        throw EOleException(u"The statement is too long");
    const Handle& connection = link.connection;
    Handle statement(SQL_HANDLE_STMT);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection.get(), statement.out())))
        failStatement(connection, *link.environment);
    const SQLRETURN rc = SQLExecDirectW(statement.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA: a searched update or delete that touched no row.
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        failStatement(statement, connection);
    if (!fetch)
        return {};

    SQLSMALLINT columns = 0;
    if (!succeeded(SQLNumResultCols(statement.get(), &columns)))
        failStatement(statement, connection);
    std::vector<std::u16string> names;
    names.reserve(static_cast<std::size_t>(std::max<SQLSMALLINT>(columns, 0)));
    for (SQLSMALLINT column = 1; column <= columns; ++column)
        names.push_back(columnName(statement, connection, static_cast<SQLUSMALLINT>(column)));

    ResultSet result(std::move(names));
    if (columns > 0) {
        for (;;) {
            const SQLRETURN fetched = SQLFetch(statement.get());
            if (fetched == SQL_NO_DATA)
                break;
            if (!succeeded(fetched))
                failStatement(statement, connection);
            for (SQLSMALLINT column = 1; column <= columns; ++column)
                readCell(statement, connection, static_cast<SQLUSMALLINT>(column), result);
        }
    }
    return result;
}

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
    std::shared_ptr<Link> link; // null while not connected
    std::u16string dsn;         // of the link, or of the call left waiting
    BoundedCalls calls;

    ResultSet perform(const std::u16string& statement, bool fetch, int seconds)
    {
        if (!link)
            throw EDatabaseError(u"The connection to the data source is not open");
        struct Outcome
        {
            std::optional<ResultSet> result;
            std::exception_ptr failure;
        };
        auto outcome = std::make_shared<Outcome>();
        const bool inTime = calls.run(
            [outcome, used = link, statement, fetch] {
                try {
                    outcome->result.emplace(runStatement(*used, statement, fetch));
                } catch (...) {
                    outcome->failure = std::current_exception();
                }
            },
            seconds);
        if (!inTime) {
            // The link cannot be told apart from a lost one; the call left waiting closes it.
            link.reset();
            // Whatever was sent may still be carried out once the server answers: the user must know.
            throw EOleException(notAnswered(dsn, seconds) + u"; the statement may still take effect when it does");
        }
        if (outcome->failure) {
            try {
                std::rethrow_exception(outcome->failure);
            } catch (const LinkLost& lost) {
                link.reset();
                if (lost.message().empty())
                    throw EOleException(u"The connection to the data source " + dsn + u" was lost");
                throw;
            }
        }
        return std::move(*outcome->result);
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
    // One call left waiting per connection at the most: the next waits for nothing and starts none.
    if (h.calls.waiting())
        throw EDatabaseError(u"The data source " + h.dsn + u" has still not answered an earlier request");
    const std::u16string failed = u"Connection to data source " + dsn + u" failed";
    if (!h.environment) {
        auto environment = std::make_shared<Handle>(SQL_HANDLE_ENV);
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment->out())))
            throw EDatabaseError(failed);
        const SQLRETURN rc = SQLSetEnvAttr(environment->get(), SQL_ATTR_ODBC_VERSION,
            reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0);
        if (!succeeded(rc)) {
            const std::u16string message = diagnostics(SQL_HANDLE_ENV, environment->get()).text;
            throw EDatabaseError(message.empty() ? failed : message);
        }
        h.environment = std::move(environment);
    }
    constexpr auto kShortMax = static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max());
    if (dsn.size() > kShortMax || user.size() > kShortMax || password.size() > kShortMax)
        throw EDatabaseError(failed);

    auto link = std::make_shared<Link>();
    link->environment = h.environment;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.environment->get(), link->connection.out()))) {
        const std::u16string message = diagnostics(SQL_HANDLE_ENV, h.environment->get()).text;
        throw EDatabaseError(message.empty() ? failed : message);
    }
    const int seconds = std::max(loginTimeoutSeconds, 0);
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(seconds));
    // Drivers that honour these bound the wait themselves and report it in their own words.
    SQLSetConnectAttrW(link->connection.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    SQLSetConnectAttrW(link->connection.get(), SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0);

    struct Outcome
    {
        bool connected = false;
        std::u16string message;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool inTime = h.calls.run(
        [outcome, link, dsn, user, password] {
            Handle& connection = link->connection;
            const SQLRETURN rc
                = SQLConnectW(connection.get(), wide(dsn), static_cast<SQLSMALLINT>(dsn.size()), wide(user),
                    static_cast<SQLSMALLINT>(user.size()), wide(password), static_cast<SQLSMALLINT>(password.size()));
            link->open = succeeded(rc);
            outcome->connected = link->open;
            if (!link->open)
                outcome->message = diagnostics(SQL_HANDLE_DBC, connection.get()).text;
        },
        seconds);
    h.dsn = dsn;
    if (!inTime)
        throw EDatabaseError(notAnswered(dsn, seconds));
    if (!outcome->connected)
        throw EDatabaseError(outcome->message.empty() ? failed : std::move(outcome->message));
    h.link = std::move(link);
}

bool Connection::connected() const
{
    return m_handles->link != nullptr;
}

void Connection::disconnect()
{
    m_handles->link.reset();
}

void Connection::execute(const std::u16string& statement, int timeoutSeconds)
{
    m_handles->perform(statement, false, timeoutSeconds);
}

ResultSet Connection::query(const std::u16string& statement, int timeoutSeconds)
{
    return m_handles->perform(statement, true, timeoutSeconds);
}

} // namespace platform::odbc
