#pragma once

#include <string>
#include <vector>

#include "toolkit/control.h"

class TDataSource;

struct TColumn
{
    std::u16string FieldName;
    int Width = 64;
    bool ReadOnly = false;
};

// A grid of the rows of its data source's data set, with a title row; empty while that is closed.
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

protected:
    const char16_t* className() const override { return u"TDBGrid"; }

private:
    TDataSource* m_dataSource = nullptr;
    std::vector<TColumn> m_columns;
};
