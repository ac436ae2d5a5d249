// The program's window with its clock running: builds the form as the program does (the login dialog
// answered with OK), brings the controller into its running state through its handlers, and prints
// its CPU use per second, its X server's, its resident memory and how often L1 was painted against
// how often the reading changed. Then the cost of one Timer1Timer call beside one tick of the bare
// window, in alternating batches.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

#include "app/time.h"
#include "platform/tick_count.h"
#include "bare_window.h"
#include "measure.h"
#include "support/paint_counter.h"
#include "toolkit/application.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/testing.h"

namespace {

constexpr int kBatches = 15;
constexpr int kCallsPerBatch = 20000;

int readingSeconds(const std::u16string& reading)
{
    int h = 0, m = 0, s = 0;
    std::sscanf(QString::fromStdU16String(reading).toLatin1().constData(), "%d:%d:%d", &h, &m, &s);
    return (h * 60 + m) * 60 + s;
}

template <typename F> double nanosecondsPerCall(F&& call)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i)
        call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCallsPerBatch;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measureTickCost()
{
    BareWindow bare;
    bare.show();
    QApplication::processEvents();
    std::vector<double> ours, reference;
    for (int batch = 0; batch < kBatches; ++batch) {
        ours.push_back(nanosecondsPerCall([] { Form1->Timer1Timer(Form1->Timer1); }));
        reference.push_back(nanosecondsPerCall([&bare] { bare.tick(); }));
        QApplication::processEvents(); // the once-a-second repaint, outside the timed batches
    }
    std::printf("tick_ns=%.1f\nbare_tick_ns=%.1f\n", median(ours), median(reference));
}

// Runs the event loop for a while. Not QApplication::exec(): its quit() closes every window.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void measureRunningClock()
{
    const double warmUp = bench::envSeconds("BENCH_WARM_UP_S", 1);
    const double measured = bench::envSeconds("BENCH_MEASURE_S", 5);
    PaintCounter paints(toolkit::testing::qtWidget(*Form1->L1));
    bench::CpuWindow cpu;
    runFor(warmUp);
    // Started mid-second and measured for whole seconds, so that no change at either edge is half
    // counted (the change and not its paint, or the other way round).
    runFor(double((1500 - (platform::tickCount() - Watch.StartTick) % 1000) % 1000) / 1000);
    paints.count = 0;
    const int firstSecond = readingSeconds(Form1->L1->Caption());
    cpu.start();
    runFor(measured);
    cpu.stopAndPrint();
    std::printf(
        "label_paints=%d\nreading_changes=%d\n", paints.count, readingSeconds(Form1->L1->Caption()) - firstSecond);
}

} // namespace

int main()
{
    TApplication application;
    toolkit::testing::ModalAnswerer answerer;
    answerer.then([](toolkit::testing::Modal& dialog) { dialog.clickOk(); });
    Application->CreateForm(Form1);
    if (!Form1 || !answerer.done()) {
        std::fprintf(stderr, "bench_window_clock: the form was not made\n");
        return 1;
    }
    Form1->Show();

    // Run, pause, continue: the steady running state, with the blink of the first run stopped.
    Form1->B1Click(Form1->B1);
    Form1->B2Click(Form1->B2);
    Form1->B2Click(Form1->B2);

    measureRunningClock();
    Form1->Timer1->setEnabled(false);
    measureTickCost();
    std::fflush(stdout);
    delete Form1;
    Form1 = nullptr;
    return 0;
}
