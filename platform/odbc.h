#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::odbc {

// A whole result as texts: the column names, and the cells row by row. The characters of all cells
// lie back to back in large blocks, so a large result costs neither an allocation per cell nor one
// per row, and it is freed at once. NULL reads as an empty text.
class ResultSet
{
public:
    ResultSet() = default;
    explicit ResultSet(std::vector<std::u16string> columnNames);

    std::size_t rowCount() const { return m_columnNames.empty() ? 0 : m_cells.size() / m_columnNames.size(); }
    std::size_t columnCount() const { return m_columnNames.size(); }
    // Valid as long as the result; throws std::out_of_range outside it.
    std::u16string_view cellView(std::size_t row, std::size_t column) const;
    std::u16string cell(std::size_t row, std::size_t column) const { return std::u16string(cellView(row, column)); }
    const std::vector<std::u16string>& columnNames() const { return m_columnNames; }

    // The next cell, filling the rows in order.
    void appendCell(std::u16string_view text);

private:
    std::vector<std::u16string> m_columnNames;
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t* m_blockNext = nullptr;
    std::size_t m_blockFree = 0;
    // A deque grows without moving what it holds, so no second copy of the index is ever made.
    std::deque<std::u16string_view> m_cells;
};

// Bounds of the waits for the driver, in seconds, as ADO has them: 0 waits without end.
inline constexpr int kDefaultLoginTimeout = 10;
inline constexpr int kDefaultCommandTimeout = 30;

// One connection to an ODBC data source, with its own environment. Failures to connect throw
// EDatabaseError, rejected statements EOleException; the message is the driver manager's and the
// driver's diagnostics, one record a line, or one plain line saying what failed when they give no text.
//
// Each call that may wait on the network runs on a thread of its own, so that the wait can be bounded
// even where the driver ignores its timeouts (MariaDB's waits for a silent server without end). The
// caller still blocks for the whole wait. Past the bound the call is left to the thread with the
// handles it uses, which it frees when the driver returns; until then the connection is closed and
// every new connect fails at once, so no more than one call per connection is ever left waiting.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Data source name, user and password go to SQLConnectW as they are, never through a
    // connection text, so none of them can add keys. A connected connection is disconnected first.
    void connect(const std::u16string& dsn, const std::u16string& user, const std::u16string& password,
        int loginTimeoutSeconds = kDefaultLoginTimeout);
    // False again once a statement found the link lost or timed out: the connection closed itself.
    bool connected() const;
    void disconnect();

    // Runs a statement that returns no result set; the rows it affects are not counted. A statement
    // that finds the link lost (SQLSTATE class 08, or the driver's words for it) or outlasts the
    // timeout closes the connection before it throws.
    void execute(const std::u16string& statement, int timeoutSeconds = kDefaultCommandTimeout);
    // Runs a statement and fetches its whole result, within the timeout as a whole.
    ResultSet query(const std::u16string& statement, int timeoutSeconds = kDefaultCommandTimeout);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace platform::odbc
