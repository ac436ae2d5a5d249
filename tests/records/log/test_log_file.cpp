#include <doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "records/log_file.h"
#include "support/doctest_text.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 bytes of "本次纪录耗时共：", from its code points, not from the code under test. Nothing
// captures the system's code page here, so the log is written in UTF-8 on every system.
const std::string kPrefixUtf8
    = "\xe6\x9c\xac\xe6\xac\xa1\xe7\xba\xaa\xe5\xbd\x95\xe8\x80\x97\xe6\x97\xb6\xe5\x85\xb1\xef\xbc\x9a";
// "记录.txt"
const std::u16string kLogName = u"\u8BB0\u5F55.txt";

std::string lineBytes(std::string_view reading)
{
    return kPrefixUtf8 + std::string(reading) + "\r\n";
}

// A folder of the test's own, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device seed;
        m_path = fs::temp_directory_path() / ("stopwatch-log-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        fs::create_directory(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }
    fs::path log() const { return m_path / kLogName; }
    std::vector<std::u16string> entries() const
    {
        std::vector<std::u16string> names;
        for (const auto& entry : fs::directory_iterator(m_path))
            names.push_back(entry.path().filename().u16string());
        return names;
    }

private:
    fs::path m_path;
};

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void save(const fs::path& log, std::u16string reading)
{
    records::appendReadingToLog(log.u16string(), [reading] { return reading; });
}

} // namespace

TEST_CASE("LogFilePath: the program's folder, then the log's name")
{
    struct Case
    {
        std::string_view name;
        std::u16string programPath;
        std::u16string separators;
        std::u16string expected;
    };
    const Case cases[] = {
        { "linux program", u"/opt/sw/MYWATCH.bin", u"/", u"/opt/sw/" + kLogName },
        { "linux root folder", u"/MYWATCH", u"/", u"/" + kLogName },
        { "linux no folder gives bare name", u"MYWATCH", u"/", kLogName },
        { "linux backslash is a name character", u"/opt/a\\b.exe", u"/", u"/opt/" + kLogName },
        { "linux folder path", u"/opt/sw/", u"/", u"/opt/sw/" + kLogName },
        { "linux empty", u"", u"/", kLogName },
        { "windows program", u"C:\\Prog\\sw.exe", u"\\:", u"C:\\Prog\\" + kLogName },
        { "windows drive only", u"C:sw.exe", u"\\:", u"C:" + kLogName },
        { "windows last of either", u"C:\\a\\b:c.exe", u"\\:", u"C:\\a\\b:" + kLogName },
        { "windows slash is no separator", u"C:\\a/b.exe", u"\\:", u"C:\\" + kLogName },
        { "windows no folder", u"sw.exe", u"\\:", kLogName },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(records::LogFilePath(c.programPath, c.separators) == c.expected);
    }
}

TEST_CASE("the running program's log path")
{
    // Paths in this system's own form: "/" on Linux, "\" on Windows.
    const auto native = [](std::u16string path) {
        for (char16_t& c : path)
            if (c == u'/')
                c = platform::folderSeparators().front();
        return path;
    };
    struct Case
    {
        std::string_view name;
        platform::ProgramPath program;
        std::u16string expected; // the path, or the error's message
        int code;
    };
    const Case cases[] = {
        { "a program in a folder", { native(u"/opt/\u79D2/sw"), true }, native(u"/opt/\u79D2/") + kLogName, 0 },
        { "no program path gives the bare name", { u"", true }, kLogName, 0 },
        { "a bare program name gives the bare name", { u"sw", true }, kLogName, 0 },
        { "a folder that is not exact", { native(u"/opt/\uFFFD\uFFFD/sw"), false },
            u"Invalid file name - " + native(u"/opt/\uFFFD\uFFFD/") + kLogName, 3 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::u16string outcome;
        int code = 0;
        try {
            outcome = records::programLogFilePath(c.program);
        } catch (const EInOutError& e) {
            outcome = e.message();
            code = e.errorCode();
        }
        CHECK(outcome == c.expected);
        CHECK(code == c.code);
    }
}

TEST_CASE("FormatLogLine adds the prefix and nothing else")
{
    CHECK(records::FormatLogLine(u"00:01:02") == u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A00:01:02");
    CHECK(records::FormatLogLine(u"") == u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A");
    CHECK(records::FormatLogLine(u" 00:-1:-1 ") == u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A 00:-1:-1 ");
}

TEST_CASE("the first save creates the log with one line, the reading taken once it is open")
{
    for (const std::u16string reading : { u"00:01:02", u"" }) {
        CAPTURE(reading);
        TempFolder folder;
        int reads = 0;
        bool fileThereWhenRead = false;
        records::appendReadingToLog(folder.log().u16string(), [&] {
            ++reads;
            fileThereWhenRead = fs::exists(folder.log());
            return reading;
        });
        CHECK(reads == 1);
        CHECK(fileThereWhenRead);
        CHECK(readBytes(folder.log()) == lineBytes(reading.empty() ? "" : "00:01:02"));
        CHECK(folder.entries() == std::vector<std::u16string> { kLogName });
    }
}

TEST_CASE("a second save appends its line after the first")
{
    TempFolder folder;
    save(folder.log(), u"00:00:05");
    const std::string first = readBytes(folder.log());
    save(folder.log(), u"00:00:07");
    const std::string both = readBytes(folder.log());
    CHECK(both.substr(0, first.size()) == first);
    CHECK(both == lineBytes("00:00:05") + lineBytes("00:00:07"));
}

TEST_CASE("an existing log is extended, cut at an end-of-file marker near its end")
{
    struct Case
    {
        std::string_view name;
        std::string existing;
        std::string kept;
    };
    const std::string filler(200, 'x');
    const Case cases[] = {
        { "empty file", "", "" },
        { "whole line", "A\r\n", "A\r\n" },
        { "last line without line end is glued", "A\r\nB", "A\r\nB" },
        { "marker at the end", "A\r\n\x1A", "A\r\n" },
        { "cut before the first marker", "A\r\nB\x1Axy\x1Az", "A\r\nB" },
        { "marker as the only byte", "\x1A", "" },
        { "marker 128 bytes from the end is cut", filler + "\x1A" + std::string(127, 'y'), filler },
        { "marker 129 bytes from the end stays", filler + "\x1A" + std::string(128, 'y'),
            filler + "\x1A" + std::string(128, 'y') },
        { "far marker stays, near one cuts", filler + "\x1A" + std::string(200, 'y') + "\x1A\r\n",
            filler + "\x1A" + std::string(200, 'y') },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TempFolder folder;
        writeBytes(folder.log(), c.existing);
        save(folder.log(), u"01:02:03");
        CHECK(readBytes(folder.log()) == c.kept + lineBytes("01:02:03"));
    }
}
