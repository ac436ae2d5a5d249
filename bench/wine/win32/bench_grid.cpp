// The program's start under wine as a user sees it: from OK in the login dialog to the window shown
// and painted, with the grid's rows fetched (the start runs the select twice). Prints the rows the
// grid shows, the seconds, the peak working set in KiB and the time of the grid's last row.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/time.h"
#include "bench/common/login_start.h"
#include "platform/utf.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench_grid: %s\n", why);
    std::exit(1);
}

} // namespace

int wmain()
{
    TApplication application;

    bench::LoginStart start(fail);
    start.createForm();
    Form1->Show();
    if (!toolkit::testing::waitUntilShown(*Form1))
        fail("the window was never painted");
    const double seconds = std::chrono::duration<double>(Clock::now() - start.ok()).count();
    if (start.showedErrorBox())
        fail("the start showed an error box");

    // The last row's time as the grid shows it, so the caller can check the rows themselves.
    const int rows = toolkit::testing::shownRowCount(*Form1->DBGrid1);
    const std::u16string last = rows > 0 ? toolkit::testing::shownCell(*Form1->DBGrid1, rows - 1, 1) : u"-";
    PROCESS_MEMORY_COUNTERS memory {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("%d %.6f %zu %s\n", rows, seconds, static_cast<std::size_t>(memory.PeakWorkingSetSize / 1024),
        platform::toUtf8(last).c_str());
    std::fflush(stdout);
    delete Form1;
    Form1 = nullptr;
    return 0;
}
