#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/odbc.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "toolkit/data.h"
#include "toolkit/win32/testing_win32.h"
#include "program_window.h"

using namespace toolkit::testing;

namespace {

// Rows as a fetch leaves them: id, time.
class TFetchedRows : public TDataSet
{
public:
    explicit TFetchedRows(int count)
        : TDataSet(nullptr)
        , m_count(count)
    {
    }

    void setActive(bool active) override
    {
        if (!active) {
            setResult(nullptr);
            return;
        }
        auto rows = std::make_unique<platform::odbc::ResultSet>(std::vector<std::u16string> { u"id", u"time" });
        for (int row = 1; row <= m_count; ++row) {
            rows->appendCell(platform::toUtf16(std::to_string(row)));
            rows->appendCell(timeOf(row));
        }
        setResult(std::move(rows));
    }

    static std::u16string timeOf(int row)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%02d:%02d:%02d", row / 3600 % 100, row / 60 % 60, row % 60);
        return platform::toUtf16(text);
    }

private:
    int m_count;
};

// Counts the cells the list view asks its parent for.
LRESULT CALLBACK countCellRequests(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR count)
{
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFOW)
        ++*reinterpret_cast<int*>(count);
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

TEST_CASE("a million rows open without the grid reading them")
{
    constexpr int kRows = 1000000;
    TFetchedRows rows(kRows);
    TDataSource source(nullptr);
    source.setDataSet(&rows);
    ProgramWindow window;
    window.grid().setDataSource(&source);
    int requests = 0;
    SetWindowSubclass(win32Window(window.form()), countCellRequests, 1, reinterpret_cast<DWORD_PTR>(&requests));

    rows.Open();
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    CHECK(shownRowCount(window.grid()) == kRows);
    // Only what it draws: a few rows of two columns.
    CHECK(requests > 0);
    CHECK(requests < 200);

    const int before = requests;
    CHECK(shownCell(window.grid(), kRows - 1, 0) == u"1000000");
    CHECK(shownCell(window.grid(), kRows - 1, 1) == TFetchedRows::timeOf(kRows));
    CHECK(requests - before == 2);
    CHECK(shownColumnTitle(window.grid(), 0) == u"id");
    CHECK(shownColumnTitle(window.grid(), 1) == u"time");

    // Closed, the grid is empty at once; its columns keep their titles.
    rows.Close();
    CHECK(shownRowCount(window.grid()) == 0);
    CHECK(shownColumnTitle(window.grid(), 1) == u"time");
    CHECK_FALSE(cellEditable(window.grid(), 0, 0));
    RemoveWindowSubclass(win32Window(window.form()), countCellRequests, 1);
}

// The list view asks for each cell it draws with a buffer of its own and that buffer's size; a longer
// text is cut to fit, its terminator included.
TEST_CASE("a cell is copied into the list view's buffer within its size")
{
    TFetchedRows rows(1);
    TDataSource source(nullptr);
    source.setDataSet(&rows);
    ProgramWindow window;
    window.grid().setDataSource(&source);
    rows.Open();
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    HWND list = win32Handle(window.grid());

    struct Case
    {
        int size;
        std::u16string copied;
    };
    const Case cases[] = { { 1, u"" }, { 5, u"00:0" }, { 8, u"00:00:0" }, { 9, u"00:00:01" }, { 64, u"00:00:01" } };
    for (const Case& c : cases) {
        CAPTURE(c.size);
        constexpr wchar_t kUntouched = L'#';
        std::wstring buffer(80, kUntouched);
        NMLVDISPINFOW request {};
        request.hdr.hwndFrom = list;
        request.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        request.hdr.code = LVN_GETDISPINFOW;
        request.item.mask = LVIF_TEXT;
        request.item.iItem = 0;
        request.item.iSubItem = 1;
        request.item.pszText = buffer.data();
        request.item.cchTextMax = c.size;
        SendMessageW(GetParent(list), WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
        CHECK(std::u16string(reinterpret_cast<const char16_t*>(buffer.c_str())) == c.copied);
        CHECK(buffer.find_first_not_of(kUntouched, static_cast<std::size_t>(c.size)) == std::wstring::npos);
    }
}
