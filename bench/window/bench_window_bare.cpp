// The bare Qt window: with --idle it only shows itself (for the start-up watcher); otherwise it runs
// its 10 ms clock and prints its CPU use per second, its X server's and its resident memory.

#include <cstdio>
#include <cstring>

#include <QApplication>

#include "support/paint_counter.h"
#include "bare_window.h"
#include "measure.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.show();
    if (argc > 1 && std::strcmp(argv[1], "--idle") == 0)
        return QApplication::exec();

    const double warmUp = bench::envSeconds("BENCH_WARM_UP_S", 1);
    const double measured = bench::envSeconds("BENCH_MEASURE_S", 5);
    PaintCounter paints(window.label());
    bench::CpuWindow cpu;
    window.startClock();
    QTimer::singleShot(int(warmUp * 1000), [&] {
        paints.count = 0;
        cpu.start();
    });
    QTimer::singleShot(int((warmUp + measured) * 1000), [&] {
        cpu.stopAndPrint();
        std::printf("label_paints=%d\n", paints.count);
        QApplication::quit();
    });
    return QApplication::exec();
}
