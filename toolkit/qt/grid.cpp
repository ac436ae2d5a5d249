#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include "toolkit/backend.h"
#include "toolkit/grid.h"
#include "toolkit/qt/support.h"

namespace toolkit::qt {
namespace {

// The grid's columns over the rows of its data set, read from the grid as the view asks; nothing
// can be edited.
class GridModel final : public QAbstractTableModel
{
public:
    explicit GridModel(const TDBGrid& grid)
        : m_grid(grid)
    {
    }

    void reset()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_grid.rowCount(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_grid.columnCount(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return toQString(m_grid.cellText(index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return toQString(m_grid.columnTitle(section));
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const TDBGrid& m_grid;
};

QTableView* makeView(QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->verticalHeader()->setFixedWidth(11);
    return view;
}

class Grid final : public backend::Grid, public Control
{
public:
    Grid(const TDBGrid& grid, QWidget* parent)
        : Control(makeView(parent))
        , m_grid(grid)
        , m_model(grid)
    {
        view()->setModel(&m_model);
        view()->setObjectName(toQString(grid.Name()));
    }
    // The view goes before the model it shows.
    ~Grid() override { delete view(); }

    backend::Control& control() override { return *this; }
    void reset() override
    {
        m_model.reset();
        for (int i = 0; i < m_grid.columnCount(); ++i)
            view()->setColumnWidth(i, m_grid.columnWidth(i));
    }

private:
    QTableView* view() const { return static_cast<QTableView*>(widget()); }

    const TDBGrid& m_grid;
    GridModel m_model;
};

} // namespace

} // namespace toolkit::qt

namespace toolkit::backend {

std::unique_ptr<Grid> createGrid(TDBGrid& grid, Form& parent)
{
    return std::make_unique<qt::Grid>(grid, qt::formWidget(parent));
}

} // namespace toolkit::backend
