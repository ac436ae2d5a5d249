// The floor of the program's window under wine: a bare Win32 window with the same nine captioned
// controls (seven buttons, the reading's label and a two-column list view for the grid) in the
// design's font, and a 1 ms SetTimer whose ticks set an HH:MM:SS label, blue as the running
// reading is, whenever its text changes. Nothing else: no toolkit, no component state.
//
//   bare_window.exe [--run] [--odbc]
// --run starts the clock at once. --odbc first connects to the data source zuror8 and runs
// "select * from ranklist;" twice, fetching every cell, as the program's start does.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR kClock = 1;
HWND g_label = nullptr;
ULONGLONG g_started = 0;
wchar_t g_shown[16] = L"";

void tick()
{
    const ULONGLONG s = (GetTickCount64() - g_started) / 1000;
    wchar_t text[16];
    std::swprintf(text, 16, L"%02llu:%02llu:%02llu", s / 3600 % 100, s / 60 % 60, s % 60);
    if (wcscmp(text, g_shown) == 0)
        return;
    wcscpy(g_shown, text);
    SetWindowTextW(g_label, text);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        tick();
        return 0;
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Connects and runs the select twice; false when any step fails.
bool selectTwice()
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))
        && SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))
        && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))
        && SQL_SUCCEEDED(SQLConnectW(dbc, const_cast<SQLWCHAR*>(L"zuror8"), SQL_NTS, const_cast<SQLWCHAR*>(L"root"),
            SQL_NTS, const_cast<SQLWCHAR*>(L""), SQL_NTS));
    for (int round = 0; ok && round < 2; ++round) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLSMALLINT columns = 0;
        ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))
            && SQL_SUCCEEDED(SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(L"select * from ranklist;"), SQL_NTS))
            && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns));
        SQLRETURN rc = SQL_SUCCESS;
        while (ok && (rc = SQLFetch(stmt)) != SQL_NO_DATA) {
            for (SQLUSMALLINT column = 1; ok && column <= columns; ++column) {
                SQLWCHAR cell[256];
                SQLLEN indicator = 0;
                ok = SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_WCHAR, cell, sizeof cell, &indicator));
            }
        }
        if (stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    if (dbc != SQL_NULL_HDBC) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    return ok;
}

// A control at place (left, top, width, height) in the font.
HWND child(
    HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle, RECT place, HFONT font)
{
    HWND control = CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.right, place.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    bool run = false, odbc = false;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) {
            run = run || std::wstring(argv[i]) == L"--run";
            odbc = odbc || std::wstring(argv[i]) == L"--odbc";
        }
        LocalFree(argv);
    }
    if (odbc && !selectTwice())
        return 2;

    INITCOMMONCONTROLSEX controls { sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES };
    InitCommonControlsEx(&controls);
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BareWindow";
    if (!RegisterClassW(&windowClass))
        return 1;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame { 0, 0, 343, 188 };
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Form1", style, CW_USEDEFAULT, CW_USEDEFAULT,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;

    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Microsoft Sans Serif");
    HFONT readingFont = CreateFontW(-32, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Microsoft Sans Serif");
    const struct
    {
        const wchar_t* caption;
        int x, y;
    } buttons[] = {
        { L"运行", 8, 18 },
        { L"暂停", 170, 18 },
        { L"结束", 8, 49 },
        { L"开始", 89, 18 },
        { L"保存", 89, 49 },
        { L"查看", 8, 80 },
        { L"记录", 89, 80 },
    };
    for (const auto& button : buttons)
        child(window, L"BUTTON", button.caption, BS_PUSHBUTTON | WS_TABSTOP, 0, { button.x, button.y, 75, 25 }, font);
    HWND grid = child(window, WC_LISTVIEWW, L"", LVS_REPORT, WS_EX_CLIENTEDGE, { 272, 18, 67, 41 }, font);
    const wchar_t* titles[] = { L"id", L"time" };
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(titles[i]);
        column.cx = i == 0 ? 127 : 176;
        ListView_InsertColumn(grid, i, &column);
    }
    g_label = child(window, L"STATIC", L"", SS_LEFT, 0, { 16, 128, 200, 37 }, readingFont);

    ShowWindow(window, show);
    UpdateWindow(window);
    if (run) {
        g_started = GetTickCount64();
        SetTimer(window, kClock, 1, nullptr);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
    DeleteObject(readingFont);
    return 0;
}
