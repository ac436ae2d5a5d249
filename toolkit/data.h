#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/connection_string.h"

namespace platform::odbc {
class Connection;
class ResultSet;
} // namespace platform::odbc

class TDataSource;

// The deployment's connection setting. When it holds a connection string, that stands in for the
// designed ConnectionString of the connection that reads it.
struct DeployedSetting
{
    std::optional<std::u16string> connectionString;
    SettingOrigin origin;
    // The setting could not be read: every attempt fails with this line.
    std::u16string problem;
};
// Where the setting lives is the program's business; a connection without a reader uses its designed string.
using DeployedSettingReader = std::function<DeployedSetting()>;

// A connection to the ODBC data source its ConnectionString names. With LoginPrompt the login dialog
// comes before every attempt; once connected it stays so and never reconnects by itself. A statement
// that finds the link lost, or that gets no answer within CommandTimeout seconds, closes it, so the
// next use connects anew (with the login dialog).
class TADOConnection : public TComponent
{
public:
    explicit TADOConnection(TComponent* owner);
    ~TADOConnection() override;

    const std::u16string& ConnectionString() const { return m_connectionString; }
    void setConnectionString(const std::u16string& text);
    bool Connected() const;
    // Throws EDatabaseError when the attempt fails or the login is cancelled.
    void setConnected(bool connected);
    // Seconds a statement may take, fetch included; 0 waits without end.
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds);
    // Read at every attempt, so that a changed setting counts from the next login on.
    void setDeployedSettingReader(DeployedSettingReader reader) { m_deployedSetting = std::move(reader); }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;
    void loaded() override;

    // Connects first when needed, then runs the statement.
    void execute(const std::u16string& statement);
    platform::odbc::ResultSet query(const std::u16string& statement);

protected:
    const char16_t* className() const override { return u"TADOConnection"; }

private:
    void connect();

    std::unique_ptr<platform::odbc::Connection> m_connection;
    std::u16string m_connectionString;
    DeployedSettingReader m_deployedSetting;
    bool m_loginPrompt = true;
    bool m_connectAtLoad = false;
    int m_commandTimeout;
};

// Rows for the grids that show it, open or closed.
class TDataSet : public TComponent
{
public:
    using TComponent::TComponent;
    ~TDataSet() override;

    bool Active() const { return m_result != nullptr; }
    virtual void setActive(bool active) = 0;
    void Open() { setActive(true); }
    void Close() { setActive(false); }
    // The rows as they were at the open; null while closed.
    const platform::odbc::ResultSet* result() const { return m_result.get(); }

    void addDataSource(TDataSource* source);
    void removeDataSource(TDataSource* source);

protected:
    void setResult(std::unique_ptr<platform::odbc::ResultSet> result);

private:
    std::unique_ptr<platform::odbc::ResultSet> m_result;
    std::vector<TDataSource*> m_sources;
};

// A statement of its connection, its lines joined with CR LF; the result is static, kept on the client.
class TADOQuery : public TDataSet
{
public:
    explicit TADOQuery(TComponent* owner);

    // Changing the statement closes the query.
    void clearSQL();
    void addSQL(const std::u16string& line);
    std::u16string sqlText() const;

    void setActive(bool active) override;
    void ExecSQL();

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;
    void loaded() override;

protected:
    const char16_t* className() const override { return u"TADOQuery"; }

private:
    TADOConnection& connection() const;

    TADOConnection* m_connection = nullptr;
    std::vector<std::u16string> m_sql;
    bool m_openAtLoad = false;
};

class TDBGrid;

// Passes its data set's state and rows to the grids that use it.
class TDataSource : public TComponent
{
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet* dataSet);

    void addGrid(TDBGrid* grid);
    void removeGrid(TDBGrid* grid);
    void dataChanged();

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

protected:
    const char16_t* className() const override { return u"TDataSource"; }

private:
    TDataSet* m_dataSet = nullptr;
    std::vector<TDBGrid*> m_grids;
};
