#include "toolkit/grid.h"

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "platform/text.h"
#include "toolkit/backend.h"
#include "toolkit/data.h"

TDBGrid::TDBGrid(TComponent* owner)
    : TControl(owner)
{
}

TDBGrid::~TDBGrid()
{
    setDataSource(nullptr);
}

toolkit::backend::Control& TDBGrid::createNative(toolkit::backend::Form& parent)
{
    m_grid = toolkit::backend::createGrid(*this, parent);
    return m_grid->control();
}

void TDBGrid::destroyNative()
{
    m_grid.reset();
}

void TDBGrid::showOwnState()
{
    refresh();
}

void TDBGrid::setDataSource(TDataSource* source)
{
    if (m_dataSource)
        m_dataSource->removeGrid(this);
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->addGrid(this);
    refresh();
}

const TDataSet* TDBGrid::dataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

void TDBGrid::refresh()
{
    const TDataSet* set = dataSet();
    const platform::odbc::ResultSet* rows = set ? set->result() : nullptr;
    m_fields.clear();
    for (const TColumn& column : m_columns) {
        int field = -1;
        if (rows)
            for (std::size_t i = 0; i < rows->columnCount(); ++i)
                if (platform::equalsIgnoringAsciiCase(rows->columnNames()[i], column.FieldName))
                    field = static_cast<int>(i);
        m_fields.push_back(field);
    }
    if (m_grid)
        m_grid->reset();
}

int TDBGrid::rowCount() const
{
    const TDataSet* set = dataSet();
    return set && set->result() ? static_cast<int>(set->result()->rowCount()) : 0;
}

std::u16string TDBGrid::columnTitle(int column) const
{
    const int field = m_fields.at(static_cast<std::size_t>(column));
    if (field < 0)
        return m_columns.at(static_cast<std::size_t>(column)).FieldName;
    return dataSet()->result()->columnNames()[static_cast<std::size_t>(field)];
}

std::u16string_view TDBGrid::cellText(int row, int column) const
{
    const int field = m_fields.at(static_cast<std::size_t>(column));
    if (field < 0)
        return {};
    return dataSet()->result()->cellView(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
}

void TDBGrid::parseColumns(const DesignValue& value)
{
    m_columns.clear();
    for (const DesignItem& item : designItems(value, u"Columns")) {
        TColumn column;
        for (const DesignProperty& p : item.properties) {
            if (p.name == u"FieldName")
                column.FieldName = designText(p.value, p.name);
            else if (p.name == u"Width")
                column.Width = static_cast<int>(designInt(p.value, p.name));
            else if (p.name != u"Expanded" && p.name != u"ReadOnly") // every cell is read-only already
                unknownProperty(u"TColumn", p.name);
        }
        m_columns.push_back(column);
    }
}

void TDBGrid::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"DataSource") {
        context.reference(value, [this](TComponent* c) {
            auto* source = dynamic_cast<TDataSource*>(c);
            if (!source)
                throw Exception(u"Invalid property value of DataSource");
            setDataSource(source);
        });
    } else if (name == u"Columns") {
        parseColumns(value);
        refresh();
    } else if (name.substr(0, 10) == u"TitleFont.") {
        // The title row takes the grid's font, whose stored values are the same.
    } else {
        TControl::setProperty(name, value, context);
    }
}
