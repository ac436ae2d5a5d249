#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/control.h"

class TDataSource;

namespace toolkit::backend {
class Grid;
}

struct TColumn
{
    std::u16string FieldName;
    int Width = 64;
};

// A grid of the rows of its data source's data set, with a title row; empty while that is closed.
// Nothing in it can be edited.
class TDBGrid : public TControl
{
public:
    explicit TDBGrid(TComponent* owner);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return m_dataSource; }
    void setDataSource(TDataSource* source);
    const std::vector<TColumn>& Columns() const { return m_columns; }

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;
    // Shows the data set's state anew.
    void refresh();

    // What the native grid shows.
    int rowCount() const;
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    // The field's own name once the data set is open, the column's field name while it is closed.
    std::u16string columnTitle(int column) const;
    int columnWidth(int column) const { return m_columns.at(static_cast<std::size_t>(column)).Width; }
    // Empty for a column whose field the data set does not have.
    std::u16string_view cellText(int row, int column) const;

protected:
    const char16_t* className() const override { return u"TDBGrid"; }
    toolkit::backend::Control& createNative(toolkit::backend::Form& parent) override;
    void destroyNative() override;
    void showOwnState() override;

private:
    const class TDataSet* dataSet() const;
    void parseColumns(const DesignValue& value);

    std::unique_ptr<toolkit::backend::Grid> m_grid;
    TDataSource* m_dataSource = nullptr;
    std::vector<TColumn> m_columns;
    // For each column, the data set's field it shows, or -1.
    std::vector<int> m_fields;
};
