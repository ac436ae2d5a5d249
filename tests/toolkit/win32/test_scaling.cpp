#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "stopwatch/controller.h"
#include "support/doctest_text.h"
#include "toolkit/win32/testing_win32.h"
#include "program_window.h"

using namespace toolkit::testing;

namespace {

// The dpi the test prefix runs at: 96, or what the high-dpi run sets (wine_start --hidpi).
UINT expectedDpi()
{
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"STOPWATCH_TEST_DPI", value, 16);
    return length > 0 && length < 16 ? static_cast<UINT>(std::wcstoul(value, nullptr, 10)) : 96;
}

int at(int designPixels, UINT dpi)
{
    return MulDiv(designPixels, static_cast<int>(dpi), 96);
}

RECT boundsInParent(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LOGFONTW fontOf(HWND window)
{
    LOGFONTW font {};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    REQUIRE_MESSAGE(handle, "the control keeps the system font");
    REQUIRE(GetObjectW(handle, sizeof(font), &font) == sizeof(font));
    return font;
}

// The faces Windows takes missing glyphs from for a face (FontLink\SystemLink: "file,face" lines).
std::vector<std::wstring> linkedFaces(const wchar_t* face)
{
    std::vector<wchar_t> value(4096);
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", face,
            RRF_RT_REG_MULTI_SZ, nullptr, value.data(), &size)
        != ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> faces;
    for (const wchar_t* line = value.data(); *line; line += std::wcslen(line) + 1) {
        std::wstring entry(line);
        const std::size_t comma = entry.find(L',');
        if (comma != std::wstring::npos)
            faces.push_back(entry.substr(comma + 1, entry.find(L',', comma + 1) - comma - 1));
    }
    return faces;
}

// The characters of text that neither the font nor a face linked to it has a glyph for.
std::u16string missingGlyphs(HWND control, const LOGFONTW& font, const std::u16string& text)
{
    HDC dc = GetDC(control);
    std::u16string missing = text;
    auto keepMissing = [dc, &missing](HFONT face) {
        HGDIOBJ previous = SelectObject(dc, face);
        std::vector<WORD> glyphs(missing.size());
        GetGlyphIndicesW(dc, reinterpret_cast<const wchar_t*>(missing.c_str()), static_cast<int>(missing.size()),
            glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
        std::u16string still;
        for (std::size_t i = 0; i < missing.size(); ++i)
            if (glyphs[i] == 0xFFFF)
                still.push_back(missing[i]);
        missing = still;
        wchar_t selected[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, selected);
        SelectObject(dc, previous);
        return std::wstring(selected);
    };
    HFONT own = CreateFontIndirectW(&font);
    const std::wstring selected = keepMissing(own);
    DeleteObject(own);
    for (const std::wstring& face : linkedFaces(selected.c_str())) {
        if (missing.empty())
            break;
        LOGFONTW linked = font;
        face.copy(linked.lfFaceName, LF_FACESIZE - 1);
        linked.lfFaceName[std::min<std::size_t>(face.size(), LF_FACESIZE - 1)] = L'\0';
        HFONT handle = CreateFontIndirectW(&linked);
        keepMissing(handle);
        DeleteObject(handle);
    }
    ReleaseDC(control, dc);
    return missing;
}

std::u16string missingGlyphs(HWND control, const std::u16string& text)
{
    return missingGlyphs(control, fontOf(control), text);
}

} // namespace

TEST_CASE("the window, its controls and their fonts are scaled to the monitor's dpi")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    HWND form = win32Window(window.form());
    const UINT dpi = expectedDpi();
    REQUIRE(GetDpiForWindow(form) == dpi);

    RECT client;
    GetClientRect(form, &client);
    CHECK(client.right == at(343, dpi));
    CHECK(client.bottom == at(188, dpi));
    CHECK(shownClientArea(window.form()).width == 343);
    CHECK(shownClientArea(window.form()).height == 188);

    struct Case
    {
        const TControl* control;
        toolkit::Rect design;
        int fontHeight;
    };
    const Case cases[] = {
        { &window.button(u"B1"), { 8, 18, 75, 25 }, -11 },
        { &window.button(u"B2"), { 170, 18, 75, 25 }, -11 },
        { &window.button(u"B6"), { 89, 80, 75, 25 }, -11 },
        { &window.grid(), { 272, 18, 67, 41 }, -11 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.control->Name());
        HWND control = win32Handle(*c.control);
        const RECT device = boundsInParent(control);
        CHECK(device.left == at(c.design.left, dpi));
        CHECK(device.top == at(c.design.top, dpi));
        CHECK(device.right - device.left == at(c.design.width, dpi));
        CHECK(device.bottom - device.top == at(c.design.height, dpi));
        CHECK(shownBounds(*c.control) == c.design);
        const LOGFONTW font = fontOf(control);
        CHECK(font.lfHeight == at(c.fontHeight, dpi));
        CHECK(std::wstring(font.lfFaceName) == L"Microsoft Sans Serif");
    }

    // The reading sizes itself to its text as the 32-pixel font shows it at this dpi.
    HWND reading = win32Handle(window.reading());
    CHECK(fontOf(reading).lfHeight == at(-32, dpi));
    HDC dc = GetDC(reading);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(reading, WM_GETFONT, 0, 0)));
    SIZE text {};
    GetTextExtentPoint32W(dc, L"00:00:00", 8, &text);
    SelectObject(dc, previous);
    ReleaseDC(reading, dc);
    const RECT shown = boundsInParent(reading);
    CHECK(shown.left == at(16, dpi));
    CHECK(shown.right - shown.left >= text.cx);
    CHECK(shown.right - shown.left <= text.cx + at(1, dpi)); // rounded up to a whole design pixel
    CHECK(shown.bottom - shown.top >= text.cy);

    HWND grid = win32Handle(window.grid());
    CHECK(ListView_GetColumnWidth(grid, 0) == at(127, dpi));
    CHECK(ListView_GetColumnWidth(grid, 1) == at(176, dpi));
    CHECK(shownColumnWidth(window.grid(), 1) == 176);
}

TEST_CASE("a move to a monitor of another dpi lays the window out anew")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    HWND form = win32Window(window.form());
    const UINT dpi = GetDpiForWindow(form) == 144 ? 120 : 144;
    RECT suggested;
    GetWindowRect(form, &suggested);
    suggested.right = suggested.left + 530;
    suggested.bottom = suggested.top + 320;
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

    RECT now;
    GetWindowRect(form, &now);
    CHECK(now.right - now.left == 530); // the system's suggestion is taken as it is
    CHECK(now.bottom - now.top == 320);
    HWND button = win32Handle(window.button(u"B2"));
    const RECT device = boundsInParent(button);
    CHECK(device.left == at(170, dpi));
    CHECK(device.top == at(18, dpi));
    CHECK(device.right - device.left == at(75, dpi));
    CHECK(fontOf(button).lfHeight == at(-11, dpi));
    CHECK(fontOf(win32Handle(window.reading())).lfHeight == at(-32, dpi));
    CHECK(ListView_GetColumnWidth(win32Handle(window.grid()), 0) == at(127, dpi));
}

// A font without the glyphs shows the Chinese captions as empty boxes.
TEST_CASE("every caption's characters have glyphs in the font the control shows it in")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    // As on Windows, the test prefix has no Chinese for the design's bitmap face: a control left in it
    // fails here.
    HWND first = win32Handle(window.button(u"B1"));
    LOGFONTW bitmapFace = fontOf(first);
    std::wcscpy(bitmapFace.lfFaceName, L"MS Sans Serif");
    REQUIRE(missingGlyphs(first, bitmapFace, u"运行") == u"运行");
    struct Case
    {
        TButton* button;
        std::u16string caption;
    };
    std::vector<Case> cases;
    for (TButton* button : window.buttons())
        cases.push_back({ button, button->Caption() });
    // The captions B2 and B3 switch to.
    cases.push_back({ &window.button(u"B2"), stopwatch::kContinue });
    cases.push_back({ &window.button(u"B3"), stopwatch::kClear });
    for (const Case& c : cases) {
        CAPTURE(c.caption);
        c.button->setCaption(c.caption);
        CHECK(shownText(*c.button) == c.caption);
        CHECK(missingGlyphs(win32Handle(*c.button), c.caption) == u"");
    }
    CHECK(missingGlyphs(win32Handle(window.reading()), stopwatch::kZeroReading) == u"");
}
