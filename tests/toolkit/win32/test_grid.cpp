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
