// One save's file work (prepare, test, open, write, close; no boxes) on a short and on a very long log,
// side by side. The open reads only the last 128 bytes, so the cost must not grow with the log.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/file_calls.h"
#include "platform/utf.h"
#include "records/log_file.h"

namespace {

constexpr int kWarmUp = 20;
constexpr int kSaves = 300;

std::string makeLog(const std::string& folder, const char* name, long lines)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const std::string line = platform::toUtf8(records::FormatLogLine(u"00:01:02")) + "\r\n";
    for (long i = 0; i < lines; ++i)
        std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return path;
}

// The median microseconds of one save.
double medianSave(const std::string& path)
{
    const std::u16string logPath = platform::toUtf16(path);
    const auto reading = [] { return std::u16string(u"00:01:02"); };
    for (int i = 0; i < kWarmUp; ++i)
        records::appendReadingToLog(logPath, reading);
    std::vector<double> times;
    times.reserve(kSaves);
    for (int i = 0; i < kSaves; ++i) {
        const auto start = std::chrono::steady_clock::now();
        records::appendReadingToLog(logPath, reading);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kSaves / 2, times.end());
    return times[kSaves / 2];
}

const platform::FileCalls kNoFlush = [] {
    platform::FileCalls calls = platform::systemFileCalls();
    calls.flush = [](platform::FileHandle) { return platform::IoResult {}; };
    return calls;
}();

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/bench_logfile.XXXXXX";
    const char* made = argc > 1 ? argv[1] : mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = made;
    const std::string shortLog = makeLog(folder, "short.txt", 10);
    const std::string longLog = makeLog(folder, "long.txt", 1000000);

    std::printf("one save, median of %d (microseconds)\n", kSaves);
    std::printf("%-24s %12s %14s %8s\n", "", "10 lines", "1000000 lines", "ratio");
    for (const bool flush : { true, false }) {
        platform::setFileCalls(flush ? nullptr : &kNoFlush);
        const double shortTime = medianSave(shortLog);
        const double longTime = medianSave(longLog);
        std::printf("%-24s %12.1f %14.1f %8.2f\n", flush ? "with fdatasync" : "without fdatasync", shortTime, longTime,
            longTime / shortTime);
    }
    platform::setFileCalls(nullptr);

    unlink(shortLog.c_str());
    unlink(longLog.c_str());
    if (argc <= 1)
        rmdir(folder.c_str());
    return 0;
}
