// The program's start as a user sees it: from OK in the login dialog to the window painted, with
// the grid's rows fetched. Prints the rows the grid holds, the seconds, the peak resident KiB and
// the time of the grid's last row.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTableView>

#include "app/time.h"
#include "bench/common/login_start.h"
#include "toolkit/application.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakKib()
{
    long kib = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kib = std::strtol(line + 6, nullptr, 10);
        std::fclose(status);
    }
    return kib;
}

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench_ranklist_window: %s\n", why);
    std::exit(1);
}

class PaintSeen : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

} // namespace

int main()
{
    TApplication application;

    bench::LoginStart start(fail);
    start.createForm();

    auto* grid = static_cast<QTableView*>(toolkit::testing::qtWidget(*Form1->DBGrid1));
    PaintSeen paint;
    grid->viewport()->installEventFilter(&paint);
    Form1->Show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!paint.seen && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = std::chrono::duration<double>(Clock::now() - start.ok()).count();
    if (!paint.seen)
        fail("the grid was never painted");
    if (start.showedErrorBox())
        fail("the start showed an error box");

    // The last row's time as the grid shows it, so the caller can check the rows themselves.
    const int rows = grid->model()->rowCount();
    const QString last = rows > 0 ? grid->model()->index(rows - 1, 1).data().toString() : QStringLiteral("-");
    std::printf("%d %.6f %ld %s\n", rows, seconds, peakKib(), last.toUtf8().constData());
    std::fflush(stdout);
    delete Form1;
    Form1 = nullptr;
    return 0;
}
