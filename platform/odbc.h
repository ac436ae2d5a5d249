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

// One connection to an ODBC data source, with its own environment. Failures to connect throw
// EDatabaseError, rejected statements EOleException; the message is the driver manager's and the
// driver's diagnostics, one record a line, or one plain line saying what failed when they give no text.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Data source name, user and password go to SQLConnectW as they are, never through a
    // connection text, so none of them can add keys. The timeout bounds the login and every later
    // request that the driver lets it bound. A connected connection is disconnected first.
    void connect(const std::u16string& dsn, const std::u16string& user, const std::u16string& password,
        int loginTimeoutSeconds = 10);
    bool connected() const;
    void disconnect();

    // Runs a statement that returns no result set; the rows it affects are not counted.
    void execute(const std::u16string& statement);
    // Runs a statement and fetches its whole result.
    ResultSet query(const std::u16string& statement);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace platform::odbc
