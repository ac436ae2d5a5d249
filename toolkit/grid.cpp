#include "toolkit/grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "toolkit/data.h"
#include "toolkit/internal.h"

using toolkit::detail::WidgetHandle;

namespace {

bool sameFieldName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// The grid's columns over the rows of an open data set; nothing can be edited.
class GridModel final : public QAbstractTableModel
{
public:
    void show(const std::vector<TColumn>* columns, const platform::odbc::ResultSet* rows)
    {
        beginResetModel();
        m_columns = columns;
        m_rows = rows;
        m_fields.clear();
        for (const TColumn& column : *m_columns) {
            int field = -1;
            if (m_rows)
                for (size_t i = 0; i < m_rows->columnCount(); ++i)
                    if (sameFieldName(m_rows->columnNames()[i], column.FieldName))
                        field = static_cast<int>(i);
            m_fields.push_back(field);
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !m_rows ? 0 : static_cast<int>(m_rows->rowCount());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !m_columns ? 0 : static_cast<int>(m_columns->size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !m_rows)
            return {};
        const int field = m_fields[static_cast<size_t>(index.column())];
        if (field < 0)
            return {};
        return toolkit::detail::toQString(m_rows->cellView(static_cast<size_t>(index.row()), static_cast<size_t>(field)));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_columns)
            return {};
        const size_t column = static_cast<size_t>(section);
        const int field = m_fields[column];
        // The field's own name once the data set is open, the column's field name while it is closed.
        return toolkit::detail::toQString(
            field >= 0 ? m_rows->columnNames()[static_cast<size_t>(field)] : (*m_columns)[column].FieldName);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const std::vector<TColumn>* m_columns = nullptr;
    const platform::odbc::ResultSet* m_rows = nullptr;
    std::vector<int> m_fields;
};

struct GridHandle : WidgetHandle
{
    GridModel model;
};

std::unique_ptr<WidgetHandle> makeGrid()
{
    auto handle = std::make_unique<GridHandle>();
    auto* view = new QTableView;
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->verticalHeader()->setFixedWidth(11);
    view->setModel(&handle->model);
    handle->widget = view;
    return handle;
}

} // namespace

TDBGrid::TDBGrid(TComponent* owner)
    : TControl(owner, makeGrid())
{
}

TDBGrid::~TDBGrid()
{
    setDataSource(nullptr);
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

void TDBGrid::refresh()
{
    const TDataSet* dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    static_cast<GridHandle&>(handle()).model.show(&m_columns, dataSet ? dataSet->result() : nullptr);
    auto* view = static_cast<QTableView*>(handle().widget.data());
    for (size_t i = 0; i < m_columns.size(); ++i)
        view->setColumnWidth(static_cast<int>(i), m_columns[i].Width);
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
        m_columns.clear();
        for (const DesignItem& item : designItems(value, name)) {
            TColumn column;
            for (const DesignProperty& p : item.properties) {
                if (p.name == u"FieldName")
                    column.FieldName = designText(p.value, p.name);
                else if (p.name == u"Width")
                    column.Width = static_cast<int>(designInt(p.value, p.name));
                else if (p.name == u"ReadOnly")
                    column.ReadOnly = designBool(p.value, p.name);
                else if (p.name != u"Expanded")
                    unknownProperty(u"TColumn", p.name);
            }
            m_columns.push_back(column);
        }
        refresh();
    } else if (name.substr(0, 10) == u"TitleFont.") {
        // The title row takes the grid's font, whose stored values are the same.
    } else {
        TControl::setProperty(name, value, context);
    }
}
