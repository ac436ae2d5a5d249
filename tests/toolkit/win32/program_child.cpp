// A program that test_program.cpp starts: runProgram with a window of its own.
//
//   toolkit_win32_child close   shows its main window and closes it as the close box does; writes
//                               "taskbar" once the application's window (its taskbar button) showed
//   toolkit_win32_child minimize shows its main window, minimizes it and restores it as the taskbar
//                               button does, then closes it; writes "minimized" when the window hid
//                               with the application's minimized, "restored" when both came back
//   toolkit_win32_child fatal   its design names a method the form lacks, so it never gets a window;
//                               answers the last-resort box and writes its caption, text and icon,
//                               each ended by a NUL
//   toolkit_win32_child show TITLE  shows its main window, captioned TITLE, until it is closed
//   toolkit_win32_child com     shows its main window, asks the shell to open a file of no known
//                               type and closes; writes "taskbar", then a line for each time the
//                               thread entered or left COM (com_spy.h) in the phases start,
//                               initialize, run, shell and end, then "after in" or "after out":
//                               whether the thread is still in COM once the application object is gone
// Output goes to standard output as UTF-8; the exit code is the program's.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/shell_open.h"
#include "platform/utf.h"
#include "toolkit/application.h"
#include "toolkit/win32/testing_win32.h"
#include "com_spy.h"

namespace {

using namespace toolkit::testing;

bool g_fatal = false;
bool g_minimize = false;
bool g_show = false;
ComSpy* g_comSpy = nullptr;
std::u16string g_caption = u"Form1";

class TChildForm : public TForm
{
public:
    using TForm::TForm;

    void FormCreate(TObject*) { }

    static const FormDesign& Design()
    {
        static const FormDesign design {
            u"TChildForm",
            u"ChildForm",
            {
                { u"Caption", g_caption },
                { u"ClientWidth", std::int64_t { 200 } },
                { u"ClientHeight", std::int64_t { 100 } },
                { u"OnCreate", DesignHandler { g_fatal ? u"NoSuchMethod" : u"FormCreate" } },
            },
            {},
        };
        return design;
    }
    static const std::vector<PublishedMethod<TChildForm>>& PublishedMethods()
    {
        static const std::vector<PublishedMethod<TChildForm>> methods = { { u"FormCreate", &TChildForm::FormCreate } };
        return methods;
    }
    static const std::vector<PublishedField<TChildForm>>& PublishedFields()
    {
        static const std::vector<PublishedField<TChildForm>> fields;
        return fields;
    }
};

TChildForm* g_form = nullptr;

void write(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void enterPhase(const char* phase)
{
    if (g_comSpy)
        g_comSpy->setPhase(phase);
}

// Once the main window is on the screen: what the mode asks, then its close, from inside the program's loop.
void CALLBACK actWhenShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    if (!g_form || !shownOnScreen(*g_form))
        return;
    KillTimer(nullptr, timer);
    HWND application = win32ApplicationWindow();
    HWND form = win32Window(*g_form);
    if (IsWindowVisible(application))
        write("taskbar");
    if (g_minimize) {
        SendMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (IsIconic(application) && !IsWindowVisible(form))
            write(" minimized");
        // The window manager iconifies on its own time; wine would undo a restore that came first.
        wait(500);
        SendMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
        if (waitFor([&] { return !IsIconic(application) && IsWindowVisible(form) && GetActiveWindow() == form; }))
            write(" restored");
    }
    if (g_comSpy) {
        // A file that nothing opens: the shell finds no handler and shows nothing.
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::u16string file
            = reinterpret_cast<const char16_t*>(folder) + std::u16string(u"stopwatch-com.unknowntype");
        enterPhase("shell");
        platform::shellOpen(nullptr, file);
        enterPhase("run");
    }
    PostMessageW(form, WM_CLOSE, 0, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    g_fatal = argc > 1 && std::wstring(argv[1]) == L"fatal";
    g_minimize = argc > 1 && std::wstring(argv[1]) == L"minimize";
    g_show = argc > 2 && std::wstring(argv[1]) == L"show";
    if (g_show)
        g_caption = reinterpret_cast<const char16_t*>(argv[2]);
    std::unique_ptr<ComSpy> spy;
    if (argc > 1 && std::wstring(argv[1]) == L"com")
        g_comSpy = (spy = std::make_unique<ComSpy>()).get();
    const int exitCode = runProgram([] {
        if (g_fatal) {
            // Outlives the body: the box comes once the failure has left it.
            auto* answerer = new ModalAnswerer;
            answerer->then([](Modal& box) {
                write(platform::toUtf8(box.caption()) + '\0' + platform::toUtf8(box.text()) + '\0'
                    + (box.icon() == BoxIcon::error ? "error" : "other") + '\0');
                box.accept();
            });
        } else if (!g_show) {
            SetTimer(nullptr, 0, 20, actWhenShown);
        }
        enterPhase("initialize");
        Application->Initialize();
        enterPhase("run");
        Application->CreateForm(g_form);
        Application->Run();
        enterPhase("end");
    });
    if (g_comSpy)
        write("\n" + g_comSpy->log() + (ComSpy::threadInCom() ? "after in" : "after out"));
    return exitCode;
}
