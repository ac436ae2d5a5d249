#include <doctest.h>

#include <csignal>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/utf.h"
#include "records/log_file.h"
#include "stopwatch/reading.h"
#include "support/temp_folder.h"

namespace {

const std::string kPrefix = "本次纪录耗时共：";

// Saves readings 1, 2, 3, ... seconds after start, one save after another, until killed.
[[noreturn]] void saveForever(const std::u16string& path, std::int32_t start)
{
    for (std::int32_t seconds = start;; ++seconds) {
        try {
            records::appendReadingToLog(path, [&] { return stopwatch::FormatReading(seconds * 1000); });
        } catch (...) {
            ::_exit(3);
        }
    }
}

off_t sizeOf(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

} // namespace

TEST_CASE("a save killed at any moment leaves whole lines, and the next save goes on after them")
{
    const TempFolder folder;
    const std::string path = folder.file("记录.txt");
    const std::u16string target = platform::toUtf16(path);

    // Each round kills a saver at a moment the log has just grown past a mark, wherever its save
    // stands; the next round's saver must get the file, and go on after the last whole line.
    std::int32_t next = 1;
    for (int round = 0; round < 40; ++round) {
        CAPTURE(round);
        const off_t mark = sizeOf(path) + 1 + (round % 7) * 37;
        const pid_t saver = ::fork();
        REQUIRE(saver >= 0);
        if (saver == 0)
            saveForever(target, next);
        while (sizeOf(path) < mark) {
            int status = 0;
            REQUIRE_MESSAGE(::waitpid(saver, &status, WNOHANG) == 0, "the saver ended by itself");
        }
        REQUIRE(::kill(saver, SIGKILL) == 0);
        int status = 0;
        REQUIRE(::waitpid(saver, &status, 0) == saver);
        REQUIRE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));

        const std::string log = readFile(path).value_or("");
        // Every line whole, and the readings in the order they were saved, none twice.
        std::int32_t expected = 1;
        for (std::size_t at = 0; at < log.size(); ++expected) {
            const std::size_t end = log.find("\r\n", at);
            REQUIRE_MESSAGE(end != std::string::npos, "a cut line at byte " << at);
            const std::string line = log.substr(at, end - at);
            REQUIRE(line == kPrefix + platform::toUtf8(stopwatch::FormatReading(expected * 1000)));
            at = end + 2;
        }
        next = expected;
    }
    CHECK(next > 40);
}
