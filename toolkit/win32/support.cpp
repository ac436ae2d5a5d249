#include "toolkit/win32/support.h"

#include "toolkit/application.h"
#include "toolkit/font.h"

namespace toolkit::win32 {
namespace {

// Functions of later Windows versions than the oldest the program starts on (Windows 7), looked up
// at run time.
template <class Function> Function userFunction(const char* name)
{
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using GetDpiForSystemFunction = UINT(WINAPI*)();
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

HWND& theApplicationWindow()
{
    static HWND window = nullptr;
    return window;
}

BOOL CALLBACK collect(HWND window, LPARAM list)
{
    return static_cast<BOOL>(guarded(
        [&]() -> LRESULT {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        FALSE));
}

} // namespace

std::wstring toWide(std::u16string_view text)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

std::u16string fromWide(std::wstring_view text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::u16string windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return fromWide(text);
}

std::wstring className(HWND window)
{
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

COLORREF toColorRef(TColor color)
{
    if (color & 0x80000000u)
        return GetSysColor(static_cast<int>(color & 0xFFu));
    return color & 0x00FFFFFFu;
}

UINT systemDpi()
{
    static const auto forSystem = userFunction<GetDpiForSystemFunction>("GetDpiForSystem");
    if (forSystem)
        return forSystem();
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT windowDpi(HWND window)
{
    static const auto forWindow = userFunction<GetDpiForWindowFunction>("GetDpiForWindow");
    if (forWindow && window)
        if (const UINT dpi = forWindow(window))
            return dpi;
    return systemDpi();
}

int scaled(int designPixels, UINT dpi)
{
    return MulDiv(designPixels, static_cast<int>(dpi), 96);
}

int unscaled(int devicePixels, UINT dpi)
{
    return MulDiv(devicePixels, 96, static_cast<int>(dpi));
}

SIZE windowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi)
{
    static const auto adjustForDpi = userFunction<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rect { 0, 0, client.cx, client.cy };
    if (adjustForDpi)
        adjustForDpi(&rect, style, FALSE, exStyle, dpi);
    else
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

FontSpec fontSpec(const TFont& font)
{
    return { font.Name(), font.Height(), font.Bold(), font.Color() };
}

std::u16string shownFace(const std::u16string& designFace)
{
    return designFace == u"MS Sans Serif" ? u"Microsoft Sans Serif" : designFace;
}

HFONT createFont(const FontSpec& font, UINT dpi)
{
    return CreateFontW(scaled(font.height, dpi), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
        wide(shownFace(font.name)));
}

void reportCallbackFailure() noexcept
{
    if (Application)
        Application->HandleException(nullptr);
}

HINSTANCE instance()
{
    return GetModuleHandleW(nullptr);
}

const wchar_t* registerClass(const wchar_t* name, WNDPROC procedure, HBRUSH background)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof(windowClass);
    if (GetClassInfoExW(instance(), name, &windowClass))
        return name;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    // The program's icon from its resources; a program without one gets the system's.
    windowClass.hIcon = LoadIconW(instance(), L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(
        instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    RegisterClassExW(&windowClass);
    return name;
}

HWND applicationWindow()
{
    return theApplicationWindow();
}

void setApplicationWindow(HWND window)
{
    theApplicationWindow() = window;
}

void showApplicationWindow()
{
    if (HWND window = applicationWindow(); window && !IsWindowVisible(window))
        ShowWindow(window, SW_SHOWNOACTIVATE);
}

bool isFormWindow(HWND window)
{
    return window && className(window) == kFormClass;
}

bool dispatchDialogMessage(MSG& message)
{
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd)
        return false;
    // Keys go to the focus, which is in the active window; a test's posted key may come first.
    HWND target = GetActiveWindow();
    if (!target || (target != message.hwnd && !IsChild(target, message.hwnd)))
        target = GetAncestor(message.hwnd, GA_ROOT);
    if (!target || (!isFormWindow(target) && className(target) != L"#32770"))
        return false;
    return IsDialogMessageW(target, &message);
}

void deliver(MSG& message)
{
    if (dispatchDialogMessage(message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

std::vector<HWND> threadWindows()
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> childWindows(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> usableThreadWindows()
{
    std::vector<HWND> windows = threadWindows();
    std::erase_if(windows, [](HWND window) {
        return window == applicationWindow() || !IsWindowVisible(window) || !IsWindowEnabled(window)
            || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION;
    });
    return windows;
}

HWND modalOwner()
{
    HWND active = GetActiveWindow();
    if (active && active != applicationWindow() && IsWindowVisible(active) && IsWindowEnabled(active))
        return active;
    const std::vector<HWND> windows = usableThreadWindows();
    return windows.empty() ? applicationWindow() : windows.front();
}

bool anyWindowOnTop()
{
    for (HWND window : usableThreadWindows())
        if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST)
            return true;
    return false;
}

ModalScope::ModalScope(HWND owner)
{
    for (HWND window : usableThreadWindows())
        if (window != owner) {
            EnableWindow(window, FALSE);
            m_disabled.push_back(window);
        }
}

ModalScope::~ModalScope()
{
    for (auto window = m_disabled.rbegin(); window != m_disabled.rend(); ++window)
        if (IsWindow(*window))
            EnableWindow(*window, TRUE);
}

} // namespace toolkit::win32
