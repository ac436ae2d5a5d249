// The floor: a bare loop that waits on a timerfd and does nothing else, every INTERVAL ms (1 by
// default: the timer's old floor; 10 is the toolkit's floor now).
//
// usage: bench_window_floor [INTERVAL]

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/timerfd.h>
#include <unistd.h>

#include "measure.h"

int main(int argc, char** argv)
{
    const long intervalNs = (argc > 1 ? std::atol(argv[1]) : 1) * 1000000L;
    if (intervalNs <= 0 || intervalNs >= 1000000000L) {
        std::fprintf(stderr, "usage: %s [INTERVAL_MS below 1000]\n", argv[0]);
        return 2;
    }
    const double warmUp = bench::envSeconds("BENCH_WARM_UP_S", 1);
    const double measured = bench::envSeconds("BENCH_MEASURE_S", 5);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        return 1;
    }
    const itimerspec every { { 0, intervalNs }, { 0, intervalNs } };
    timerfd_settime(fd, 0, &every, nullptr);

    bench::CpuWindow window;
    std::uint64_t wakes = 0;
    const auto waitFor = [&](double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::uint64_t expirations = 0;
            if (read(fd, &expirations, sizeof expirations) == sizeof expirations)
                ++wakes;
        }
    };
    waitFor(warmUp);
    window.start();
    wakes = 0;
    waitFor(measured);
    window.stopAndPrint();
    std::printf("wakes_per_s=%.1f\n", double(wakes) / measured);
    close(fd);
    return 0;
}
