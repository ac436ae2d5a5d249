#pragma once

// CPU time and resident memory of this process and of others, for the window benchmarks. No Qt here:
// the timerfd floor uses it too.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/types.h>

namespace bench {

// Seconds on the CPU of each of a process's threads, by thread id, from schedstat (nanoseconds):
// /proc/PID/stat counts in 10 ms ticks, too coarse for a process that wakes every 10 ms.
using ThreadTimes = std::map<std::string, double>;

inline ThreadTimes threadCpuSeconds(const std::string& pid)
{
    ThreadTimes times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds)
            times[task.path().filename().string()] = nanoseconds * 1e-9;
    }
    return times;
}

// All threads' CPU between two readings; a thread made in between counts from zero, one that ended
// in between is lost with its share (Qt's idle pool threads, which do nothing).
inline double cpuSecondsBetween(const ThreadTimes& before, const ThreadTimes& after)
{
    double total = 0;
    for (const auto& [thread, seconds] : after) {
        const auto earlier = before.find(thread);
        total += seconds - (earlier != before.end() ? earlier->second : 0);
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
        m_cpu = threadCpuSeconds("self");
        if (xServerPid())
            m_server = threadCpuSeconds(std::to_string(xServerPid()));
    }
    // Prints "seconds=", "cpu_ms_per_s=" and "server_ms_per_s=" lines for the run script.
    void stopAndPrint() const
    {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        const double cpu = cpuSecondsBetween(m_cpu, threadCpuSeconds("self"));
        std::printf("seconds=%.3f\ncpu_ms_per_s=%.2f\n", wall, cpu * 1000 / wall);
        if (xServerPid()) {
            const double server = cpuSecondsBetween(m_server, threadCpuSeconds(std::to_string(xServerPid())));
            std::printf("server_ms_per_s=%.2f\n", server * 1000 / wall);
        }
        std::printf("rss_kib=%ld\n", residentKiB());
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    ThreadTimes m_cpu;
    ThreadTimes m_server;
};

// Warm-up and measured seconds, from the run script (defaults for a quick manual run).
inline double envSeconds(const char* name, double fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atof(value) : fallback;
}

} // namespace bench
