#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "support/doctest_text.h"
#include "toolkit/application.h"
#include "toolkit/win32/testing_win32.h"
#include "program_window.h"

using namespace toolkit::testing;

namespace {

std::u16string textOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// A static control asks its parent for its colours whenever it paints, in WM_PAINT or at once (as
// wine's does when its text is set).
struct PaintCount
{
    HWND control;
    int count = 0;
};

LRESULT CALLBACK countPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* paints = reinterpret_cast<PaintCount*>(data);
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == paints->control)
        ++paints->count;
    return DefSubclassProc(window, message, wParam, lParam);
}

struct Finished
{
    DWORD exitCode = STILL_ACTIVE;
    std::string output;
};

// toolkit_win32_child.exe, beside this program.
std::wstring childProgram()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"toolkit_win32_child.exe";
}

// Runs toolkit_win32_child.exe to its end, with what it writes.
Finished runChild(const wchar_t* mode)
{
    const std::wstring program = childProgram();
    std::wstring commandLine = L"\"" + program + L"\" " + mode;

    SECURITY_ATTRIBUTES inherit { sizeof(inherit), nullptr, TRUE };
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    REQUIRE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child {};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
        nullptr, nullptr, &startup, &child);
    CloseHandle(writeEnd);
    REQUIRE_MESSAGE(started, "cannot start toolkit_win32_child.exe");

    Finished finished;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        finished.output.append(buffer, got);
    if (WaitForSingleObject(child.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(child.hProcess, 99);
    GetExitCodeProcess(child.hProcess, &finished.exitCode);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(readEnd);
    return finished;
}

// The state of another program's main window, as far as the system tells it to anyone: the form, and
// the application's window that owns it and carries the taskbar button.
std::string shownState(HWND form)
{
    HWND application = GetWindow(form, GW_OWNER);
    if (!application)
        return "unowned";
    if (!IsWindowVisible(application))
        return "no taskbar button";
    if (IsIconic(application))
        return IsWindowVisible(form) ? "minimized, with the window on the screen" : "minimized";
    if (!IsWindowVisible(form) || IsIconic(form))
        return "off the screen";
    return IsZoomed(form) ? "maximized" : "normal";
}

} // namespace

TEST_CASE("the application's window carries the Title on the taskbar and owns the forms")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    HWND application = win32ApplicationWindow();
    REQUIRE(application);
    CHECK(GetWindow(win32Window(window.form()), GW_OWNER) == application);
    // The Title, from the program file's name.
    CHECK(Application->Title() == std::u16string(u"toolkit_win32"));
    CHECK(textOf(application) == Application->Title());
    CHECK(shownTitle(window.form()) == u"Form1");
    // It has no size: its taskbar button is all a user sees of it.
    RECT bounds;
    GetWindowRect(application, &bounds);
    CHECK(bounds.right == bounds.left);
    CHECK(bounds.bottom == bounds.top);
    CHECK((GetWindowLongW(application, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0);
}

// The taskbar button and the title bars show the program's icon: the classes' big and small icons,
// and a window's own where it has one, from the program's resource MAINICON (program_icon.rc gives
// this program the same).
TEST_CASE("the windows' classes carry the program's icon MAINICON")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    HINSTANCE program = GetModuleHandleW(nullptr);
    const auto big = reinterpret_cast<LONG_PTR>(LoadIconW(program, L"MAINICON"));
    const auto small = reinterpret_cast<LONG_PTR>(LoadImageW(
        program, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    REQUIRE(big);
    REQUIRE(small);
    for (HWND shown : { win32Window(window.form()), win32ApplicationWindow() }) {
        CHECK(GetClassLongPtrW(shown, GCLP_HICON) == big);
        CHECK(GetClassLongPtrW(shown, GCLP_HICONSM) == small);
        const LRESULT own = SendMessageW(shown, WM_GETICON, ICON_BIG, 0);
        CHECK((own == 0 || own == big));
    }
}

TEST_CASE("a window is on top from its creation or at once")
{
    for (const bool beforeCreation : { true, false }) {
        CAPTURE(beforeCreation);
        TForm form(nullptr);
        if (!beforeCreation) {
            form.createHandle();
            CHECK_FALSE(shownOnTop(form));
        }
        form.setFormStyle(TFormStyle::fsStayOnTop);
        form.createHandle();
        CHECK(shownOnTop(form));
        CHECK_FALSE(shownOnScreen(form)); // before it is shown
    }
}

// The reading is set on every tick of a 10 ms timer; its text changes once a second.
TEST_CASE("the reading repaints only when its text or colour changes")
{
    ProgramWindow window;
    window.form().Show();
    REQUIRE(waitUntilShown(window.form()));
    TLabel& reading = window.reading();
    HWND form = win32Window(window.form());
    PaintCount counter { win32Handle(reading) };
    int& paints = counter.count;
    SetWindowSubclass(form, countPaints, 1, reinterpret_cast<DWORD_PTR>(&counter));

    reading.setCaption(u"00:00:01");
    CHECK(waitFor([&] { return paints > 0; }));
    CHECK(shownText(reading) == u"00:00:01");
    wait(50);
    paints = 0;
    for (int i = 0; i < 200; ++i) {
        reading.setCaption(u"00:00:01");
        processEvents();
    }
    wait(50);
    CHECK(paints == 0);

    reading.Font().setColor(clRed);
    CHECK(waitFor([&] { return paints > 0; }));
    CHECK(shownTextColor(reading) == clRed);
    RemoveWindowSubclass(form, countPaints, 1);
}

TEST_CASE("closing the main window ends the program with exit code 0")
{
    const Finished finished = runChild(L"close");
    CHECK(finished.exitCode == 0);
    CHECK(finished.output == "taskbar"); // the main window's show gave the program its taskbar button
}

// The application's window is the taskbar button: the main window goes and comes back with it.
TEST_CASE("the main window minimizes with the application's window and is restored with it")
{
    const Finished finished = runChild(L"minimize");
    CHECK(finished.exitCode == 0);
    CHECK(finished.output == "taskbar minimized restored");
}

TEST_CASE("a start that fails shows the last-resort box, before any window, and ends with code 1")
{
    const Finished finished = runChild(L"fatal");
    CHECK(finished.exitCode == 1);
    const std::regex seen(std::string("Application Error") + '\0'
        + "Exception Exception in module toolkit_win32_child\\.exe at [0-9A-F]{8}\\.\r\nMethod NoSuchMethod not found\\.\r\n"
        + '\0' + "error" + '\0');
    CHECK_MESSAGE(std::regex_match(finished.output, seen), finished.output);
}

// The application object puts the thread into its apartment (OleInitialize), the start-up hook counts
// it once more (CoInitialize), and the end leaves both in the reverse order, so nothing of COM is left
// for the thread's end. Between them the shell's open and the system's own come and go.
TEST_CASE("COM is entered at the start and left in the reverse order before the program ends")
{
    const Finished finished = runChild(L"com");
    INFO(finished.output);
    CHECK(finished.exitCode == 0);
    std::vector<std::string> lines;
    std::istringstream output(finished.output);
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    REQUIRE(lines.size() >= 6);
    CHECK(lines[0] == "taskbar");
    CHECK(lines[1] == "start enter 1");
    CHECK(lines[2] == "initialize enter 2");
    // The shell's apartment is the program's, counted for the call alone.
    const auto shell
        = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("shell "); });
    REQUIRE(shell != lines.end());
    REQUIRE(shell + 1 != lines.end());
    const int count = std::stoi(shell->substr(shell->rfind(' ') + 1));
    CHECK(count > 2);
    CHECK(*shell == "shell enter " + std::to_string(count));
    CHECK(shell[1] == "shell leave " + std::to_string(count - 1));
    const std::vector<std::string> end(lines.end() - 3, lines.end());
    CHECK(end == std::vector<std::string> { "end leave 1", "end leave 0 ole", "after out" });
    CHECK(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" leave 0") != std::string::npos;
    }) == 1);
}

// A shortcut's Run setting reaches the program as the show command of its start-up information, as
// start /max and start /min give one; wine's start /min gives SW_SHOWMINIMIZED, so SW_SHOWMINNOACTIVE
// comes from a start-up information of the test's own.
TEST_CASE("the main window opens in the state that the program was started with")
{
    struct Case
    {
        const char* name;
        const wchar_t* startOption; // through start.exe, else started directly with the next two
        DWORD flags;
        WORD showCommand;
        const char* state;
    };
    const Case cases[] = {
        { "a show command without its flag", nullptr, 0, SW_SHOWMAXIMIZED, "normal" },
        { "start /max", L"/max", 0, 0, "maximized" },
        { "start /min", L"/min", 0, 0, "normal" },
        { "SW_SHOWMINNOACTIVE", nullptr, STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, "minimized" },
    };
    const std::wstring program = childProgram();
    int number = 0;
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const std::wstring title = L"show case " + std::to_wstring(++number);
        std::wstring commandLine = L"\"" + program + L"\" show \"" + title + L"\"";
        if (c.startOption)
            commandLine = std::wstring(L"start.exe /wait ") + c.startOption + L" " + commandLine;
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = c.flags;
        startup.wShowWindow = c.showCommand;
        PROCESS_INFORMATION started {};
        REQUIRE(CreateProcessW(
            nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
        CloseHandle(started.hThread);

        HWND form = nullptr;
        CHECK(waitFor([&] { return (form = FindWindowW(nullptr, title.c_str())) != nullptr; }, 10000));
        if (form) {
            // Settled: shown, or minimized; nothing changes it later.
            waitFor([form] { return IsWindowVisible(form) || IsIconic(GetWindow(form, GW_OWNER)); }, 5000);
            wait(300);
            CHECK(shownState(form) == std::string(c.state));
            if (std::string(c.state) == "minimized") {
                CHECK(GetForegroundWindow() != GetWindow(form, GW_OWNER));
                // Restored as its taskbar button restores it, the window comes back in its normal state.
                PostMessageW(GetWindow(form, GW_OWNER), WM_SYSCOMMAND, SC_RESTORE, 0);
                CHECK(waitFor([form] { return shownState(form) == "normal"; }, 5000));
            }
            PostMessageW(form, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(started.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(started.hProcess, 99);
        DWORD exitCode = STILL_ACTIVE;
        GetExitCodeProcess(started.hProcess, &exitCode);
        CloseHandle(started.hProcess);
        CHECK(exitCode == 0);
    }
}
