// The floor: a bare loop that waits on a 1 ms timerfd and does nothing else.

#include <cstdint>
#include <cstdio>

#include <sys/timerfd.h>
#include <unistd.h>

#include "measure.h"

int main()
{
    const double warmUp = bench::envSeconds("BENCH_WARM_UP_S", 1);
    const double measured = bench::envSeconds("BENCH_MEASURE_S", 5);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        return 1;
    }
    const itimerspec every1ms { { 0, 1000000 }, { 0, 1000000 } };
    timerfd_settime(fd, 0, &every1ms, nullptr);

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
