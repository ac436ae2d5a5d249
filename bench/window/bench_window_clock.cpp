// The program's window with its clock running: builds the form as the program does (the login dialog
// answered with OK), brings the controller into its running state through its handlers, and prints its
// CPU use per second, its X server's, its resident memory and how often L1 was painted against how
// often the reading changed. Then, with Timer1's handler watched, the lag from each change of the
// reading's second in the tick count to L1 showing the new text, and to L1's next paint. Last, the cost
// of one Timer1Timer call beside one tick of the bare window, in alternating batches.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

#include "app/time.h"
#include "bare_window.h"
#include "measure.h"
#include "platform/tick_count.h"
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

std::int64_t bootNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Notes the time of the label's first paint after each change the timer made.
class PaintAfterChange : public QObject
{
public:
    explicit PaintAfterChange(QWidget* label)
        : m_label(label)
    {
        m_label->installEventFilter(this);
    }
    ~PaintAfterChange() override { m_label->removeEventFilter(this); }

    // The instant of the true second change the label is now to show.
    std::optional<std::int64_t> changedAt;
    std::vector<double> lagsMs;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && changedAt) {
            lagsMs.push_back(double(bootNanoseconds() - *changedAt) / 1e6);
            changedAt.reset();
        }
        return false;
    }

private:
    QWidget* m_label;
};

// A second changes at the tick count's millisecond StartTick + 1000 × s, CLOCK_BOOTTIME being the tick
// count's own source. Timer1's handler is wrapped: after it ran, the text L1 shows (through the test
// API, as the window system has it) is compared with the last, and a new one gives a sample. The set is
// what the clock's timing decides; the paint comes from the event loop after it.
//
// The phase is set, near the worst: paused when the elapsed milliseconds end in 9 and continued as a
// new millisecond begins, the clock's ticks fall due 1 ms before each change of the second, so a change
// waits 9 ms for the next tick and whatever that tick is late on top (unless the tick before came more
// than 1 ms late and shows it at once). Left to chance, every second of a run would share whatever
// phase the run got, anywhere from 0 to 10 ms.
void measureLag(double seconds)
{
    const TNotifyEvent handler = Form1->Timer1->OnTimer();
    std::u16string shown = toolkit::testing::shownText(*Form1->L1);
    std::vector<double> setLagsMs;
    PaintAfterChange paints(toolkit::testing::qtWidget(*Form1->L1));
    Form1->Timer1->setOnTimer([&](TObject* sender) {
        handler(sender);
        std::u16string now = toolkit::testing::shownText(*Form1->L1);
        if (now == shown)
            return;
        const std::int64_t at = bootNanoseconds();
        shown = std::move(now);
        const auto tick = static_cast<std::uint32_t>(at / 1000000);
        const auto sinceSecond = static_cast<std::int32_t>(tick - Watch.StartTick) - readingSeconds(shown) * 1000;
        const std::int64_t changed = at - (std::int64_t(sinceSecond) * 1000000 + at % 1000000);
        setLagsMs.push_back(double(at - changed) / 1e6);
        paints.changedAt = changed;
    });
    while ((platform::tickCount() - Watch.StartTick) % 10 != 9) { }
    Form1->B2Click(Form1->B2);
    for (const std::uint32_t paused = platform::tickCount(); platform::tickCount() == paused;) { }
    Form1->B2Click(Form1->B2);
    runFor(seconds);
    Form1->Timer1->setOnTimer(handler);
    for (const double lag : setLagsMs)
        std::printf("lag_set_ms=%.3f\n", lag);
    for (const double lag : paints.lagsMs)
        std::printf("lag_paint_ms=%.3f\n", lag);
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
    measureLag(bench::envSeconds("BENCH_LAG_S", 10));
    Form1->Timer1->setEnabled(false);
    measureTickCost();
    std::fflush(stdout);
    delete Form1;
    Form1 = nullptr;
    return 0;
}
