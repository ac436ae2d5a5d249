#include "toolkit/data.h"

#include <algorithm>
#include <cstdio>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "platform/utf.h"
#include "toolkit/application.h"
#include "toolkit/grid.h"
#include "toolkit/login_dialog.h"

namespace {

void reportAtOnce(TComponent* sender)
{
    // A finishing step's failure is shown now and the start goes on with the next component.
    Application->HandleException(sender);
}

} // namespace

TADOConnection::TADOConnection(TComponent* owner)
    : TComponent(owner)
    , m_connection(std::make_unique<platform::odbc::Connection>())
    , m_commandTimeout(platform::odbc::kDefaultCommandTimeout)
{
}

TADOConnection::~TADOConnection() = default;

void TADOConnection::setConnectionString(const std::u16string& text)
{
    m_connectionString = text;
}

bool TADOConnection::Connected() const
{
    return m_connection->connected();
}

void TADOConnection::setConnected(bool connected)
{
    if (loading()) {
        m_connectAtLoad = connected;
        return;
    }
    if (connected == Connected())
        return;
    if (connected)
        connect();
    else
        m_connection->disconnect();
}

void TADOConnection::setCommandTimeout(int seconds)
{
    if (seconds < 0)
        throw Exception(u"Invalid property value of CommandTimeout");
    m_commandTimeout = seconds;
}

void TADOConnection::connect()
{
    DeployedSetting setting = m_deployedSetting ? m_deployedSetting() : DeployedSetting {};
    if (!setting.problem.empty() || !setting.connectionString) {
        setting.connectionString = m_connectionString;
        setting.origin = {};
    }
    std::u16string user = UserIdFromConnectionString(*setting.connectionString);
    std::u16string password;
    if (m_loginPrompt && !LoginDialog(Name(), user, password))
        throw EDatabaseError(u"Login cancelled");
    if (!setting.problem.empty())
        throw EDatabaseError(setting.problem);
    const ConnectionSetting parsed = parseConnectionString(*setting.connectionString, setting.origin.file);
    if (!parsed.problem.empty())
        throw EDatabaseError(parsed.problem);
    const PasswordChoice choice = choosePassword(password, parsed, setting.origin);
    if (!choice.warning.empty()) {
        const std::u16string who = Application ? Application->Title() : std::u16string(u"stopwatch");
        std::fprintf(stderr, "%s: %s\n", platform::toUtf8(who).c_str(), platform::toUtf8(choice.warning).c_str());
    }
    m_connection->connect(parsed.dataSource, user, choice.password);
}

void TADOConnection::execute(const std::u16string& statement)
{
    setConnected(true);
    m_connection->execute(statement, m_commandTimeout);
}

platform::odbc::ResultSet TADOConnection::query(const std::u16string& statement)
{
    setConnected(true);
    return m_connection->query(statement, m_commandTimeout);
}

void TADOConnection::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"ConnectionString")
        setConnectionString(designText(value, name));
    else if (name == u"Connected")
        setConnected(designBool(value, name));
    else if (name == u"LoginPrompt")
        m_loginPrompt = designBool(value, name);
    else if (name == u"KeepConnection")
        designBool(value, name); // a connection stays open while no data set uses it, always
    else
        TComponent::setProperty(name, value, context);
}

void TADOConnection::loaded()
{
    if (!m_connectAtLoad)
        return;
    m_connectAtLoad = false;
    try {
        setConnected(true);
    } catch (...) {
        reportAtOnce(this);
    }
}

TDataSet::~TDataSet()
{
    for (TDataSource* source : std::vector<TDataSource*>(m_sources))
        source->setDataSet(nullptr);
}

void TDataSet::addDataSource(TDataSource* source)
{
    m_sources.push_back(source);
}

void TDataSet::removeDataSource(TDataSource* source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void TDataSet::setResult(std::unique_ptr<platform::odbc::ResultSet> result)
{
    m_result = std::move(result);
    for (TDataSource* source : m_sources)
        source->dataChanged();
}

TADOQuery::TADOQuery(TComponent* owner)
    : TDataSet(owner)
{
}

TADOConnection& TADOQuery::connection() const
{
    if (!m_connection)
        throw EDatabaseError(Name() + u": Missing Connection or ConnectionString");
    return *m_connection;
}

void TADOQuery::clearSQL()
{
    Close();
    m_sql.clear();
}

void TADOQuery::addSQL(const std::u16string& line)
{
    Close();
    m_sql.push_back(line);
}

std::u16string TADOQuery::sqlText() const
{
    std::u16string text;
    for (const auto& line : m_sql)
        text += line + u"\r\n";
    return text;
}

void TADOQuery::setActive(bool active)
{
    if (loading()) {
        m_openAtLoad = active;
        return;
    }
    if (active == Active())
        return;
    if (!active) {
        setResult(nullptr);
        return;
    }
    setResult(std::make_unique<platform::odbc::ResultSet>(connection().query(sqlText())));
}

void TADOQuery::ExecSQL()
{
    connection().execute(sqlText());
}

void TADOQuery::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Connection")
        context.reference(value, [this](TComponent* c) {
            m_connection = dynamic_cast<TADOConnection*>(c);
            if (!m_connection)
                throw Exception(u"Invalid property value of Connection");
        });
    else if (name == u"SQL.Strings")
        m_sql = designStrings(value, name);
    else if (name == u"CursorType")
        designIdent(value, name); // results are always kept whole on the client: a static cursor
    else if (name == u"Active")
        setActive(designBool(value, name));
    else
        TDataSet::setProperty(name, value, context);
}

void TADOQuery::loaded()
{
    if (!m_openAtLoad)
        return;
    m_openAtLoad = false;
    try {
        Open();
    } catch (...) {
        reportAtOnce(this);
    }
}

TDataSource::TDataSource(TComponent* owner)
    : TComponent(owner)
{
}

TDataSource::~TDataSource()
{
    setDataSet(nullptr);
    for (TDBGrid* grid : std::vector<TDBGrid*>(m_grids))
        grid->setDataSource(nullptr);
}

void TDataSource::setDataSet(TDataSet* dataSet)
{
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    dataChanged();
}

void TDataSource::addGrid(TDBGrid* grid)
{
    m_grids.push_back(grid);
}

void TDataSource::removeGrid(TDBGrid* grid)
{
    m_grids.erase(std::remove(m_grids.begin(), m_grids.end(), grid), m_grids.end());
}

void TDataSource::dataChanged()
{
    for (TDBGrid* grid : m_grids)
        grid->refresh();
}

void TDataSource::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"DataSet")
        context.reference(value, [this](TComponent* c) {
            auto* dataSet = dynamic_cast<TDataSet*>(c);
            if (!dataSet)
                throw Exception(u"Invalid property value of DataSet");
            setDataSet(dataSet);
        });
    else
        TComponent::setProperty(name, value, context);
}
