#pragma once

// CPU time and resident memory of this process and of others, for the window benchmarks. No Qt here:
// the timerfd floor uses it too.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/types.h>

namespace bench {

inline double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Summed over the process's threads from schedstat, in nanoseconds: /proc/PID/stat counts in 10 ms
// ticks, too coarse for an X server that works a few ms per second.
inline double otherProcessCpuSeconds(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds)
            total += nanoseconds * 1e-9;
    }
    return total;
}

// The X server's pid comes from the run script; without it the server's share is not measured.
inline pid_t xServerPid()
{
    const char* pid = std::getenv("BENCH_X_SERVER_PID");
    return pid ? pid_t(std::atoi(pid)) : 0;
}

inline long residentKiB(const std::string& pid = "self")
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// CPU of this process and of the X server over a stretch of wall time.
class CpuWindow
{
public:
    void start()
    {
        m_wall = std::chrono::steady_clock::now();
        m_cpu = processCpuSeconds();
        m_server = xServerPid() ? otherProcessCpuSeconds(xServerPid()) : 0;
    }
    // Prints "seconds=", "cpu_ms_per_s=" and "server_ms_per_s=" lines for the run script.
    void stopAndPrint() const
    {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        const double cpu = processCpuSeconds() - m_cpu;
        std::printf("seconds=%.3f\ncpu_ms_per_s=%.2f\n", wall, cpu * 1000 / wall);
        if (xServerPid())
            std::printf("server_ms_per_s=%.2f\n", (otherProcessCpuSeconds(xServerPid()) - m_server) * 1000 / wall);
        std::printf("rss_kib=%ld\n", residentKiB());
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu = 0;
    double m_server = 0;
};

// Warm-up and measured seconds, from the run script (defaults for a quick manual run).
inline double envSeconds(const char* name, double fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atof(value) : fallback;
}

} // namespace bench
