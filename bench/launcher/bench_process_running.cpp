// One IsProcessRunning call against `pgrep -x` for the same name, with 1,000 extra processes running.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/common/spawn.h"
#include "launcher/launcher.h"

namespace {

constexpr int kExtraProcesses = 1000;
constexpr int kRounds = 31;

template <typename F> double medianMicros(F&& f)
{
    std::vector<double> samples;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main()
{
    char dir[] = "/tmp/bench-launcher-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    const std::string companion = std::string(dir) + "/bs5_.exe";
    if (symlink("/usr/bin/sleep", companion.c_str()) != 0)
        return 1;

    std::vector<pid_t> pids;
    for (int i = 0; i < kExtraProcesses; ++i) {
        const pid_t pid = bench::spawn("/usr/bin/sleep", { "sleep", "600" }, false);
        if (pid > 0)
            pids.push_back(pid);
    }
    pids.push_back(bench::spawn(companion, { companion, "600" }, false));

    bool running = false;
    const double ours = medianMicros([&] { running = launcher::IsProcessRunning(launcher::kCompanionProcess); });
    int pgrepStatus = -1;
    const double pgrep = medianMicros([&] {
        pgrepStatus = bench::reap(bench::spawn("/usr/bin/pgrep", { "pgrep", "-x", "bs5_.exe" }, true));
    });
    const std::size_t listed = platform::processEntryNames().size();

    for (const pid_t pid : pids) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            bench::reap(pid);
        }
    }
    unlink(companion.c_str());
    rmdir(dir);

    std::printf("processes listed:            %zu (%zu started)\n", listed, pids.size());
    std::printf("IsProcessRunning(bs5_.exe):  %9.1f us median of %d, found=%d\n", ours, kRounds, running);
    std::printf("pgrep -x bs5_.exe:           %9.1f us median of %d, found=%d\n", pgrep, kRounds,
        WIFEXITED(pgrepStatus) && WEXITSTATUS(pgrepStatus) == 0);
    std::printf("ratio IsProcessRunning/pgrep: %.3f (aim: <= 1)\n", ours / pgrep);
    return 0;
}
