#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "toolkit/grid.h"
#include "toolkit/win32/native.h"

namespace toolkit::win32 {
namespace {

// A list view in report mode that holds no rows of its own: it asks for the cells it draws
// (LVN_GETDISPINFOW), so a million rows open as fast as they were fetched. No label editing.
class Grid final : public backend::Grid, public ControlWindow
{
public:
    Grid(const TDBGrid& grid, Form& form)
        : ControlWindow(
            form, WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE)
        , m_grid(grid)
    {
    }

    backend::Control& control() override { return *this; }
    void reset() override
    {
        if (existingHandle())
            showColumnsAndRows();
    }

    LRESULT notify(const NMHDR& header) override
    {
        if (header.code == LVN_GETDISPINFOW)
            fill(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)).item);
        return 0;
    }

protected:
    void created() override
    {
        ListView_SetExtendedListViewStyle(
            existingHandle(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
        showColumnsAndRows();
    }

    void laidOut() override
    {
        for (int i = 0; i < m_grid.columnCount(); ++i)
            ListView_SetColumnWidth(existingHandle(), i, scaled(m_grid.columnWidth(i), dpi()));
    }

private:
    void showColumnsAndRows()
    {
        HWND list = existingHandle();
        HWND header = ListView_GetHeader(list);
        const int present = header ? Header_GetItemCount(header) : 0;
        const int wanted = m_grid.columnCount();
        for (int i = 0; i < wanted; ++i) {
            std::wstring title = toWide(m_grid.columnTitle(i));
            LVCOLUMNW column {};
            column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
            column.fmt = LVCFMT_LEFT;
            column.cx = scaled(m_grid.columnWidth(i), dpi());
            column.pszText = title.data();
            if (i < present)
                ListView_SetColumn(list, i, &column);
            else
                ListView_InsertColumn(list, i, &column);
        }
        for (int i = present - 1; i >= wanted; --i)
            ListView_DeleteColumn(list, i);
        ListView_SetItemCountEx(list, m_grid.rowCount(), 0);
        InvalidateRect(list, nullptr, TRUE);
    }

    void fill(LVITEMW& item) const
    {
        if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0)
            return;
        std::u16string_view text;
        if (item.iItem >= 0 && item.iItem < m_grid.rowCount() && item.iSubItem >= 0
            && item.iSubItem < m_grid.columnCount())
            text = m_grid.cellText(item.iItem, item.iSubItem);
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
        std::copy_n(text.data(), length, reinterpret_cast<char16_t*>(item.pszText));
        item.pszText[length] = L'\0';
    }

    const TDBGrid& m_grid;
};

} // namespace
} // namespace toolkit::win32

namespace toolkit::backend {

std::unique_ptr<Grid> createGrid(TDBGrid& grid, Form& parent)
{
    return win32::attached<win32::Grid>(grid, win32::formOf(parent));
}

} // namespace toolkit::backend
