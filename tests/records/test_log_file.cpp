#include <doctest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "records/log_file.h"
#include "support/doctest_text.h"
#include "support/portable_temp_folder.h"

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::TempFolder;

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

void save(const fs::path& log, std::u16string reading)
{
    records::appendReadingToLog(log.u16string(), [reading] { return reading; });
}

} // namespace

TEST_CASE("LogFilePath: the program's folder, then the log's name")
{
    struct Case
    {
        std::string name;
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
        std::string name;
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
        records::appendReadingToLog(folder.file(kLogName).u16string(), [&] {
            ++reads;
            fileThereWhenRead = fs::exists(folder.file(kLogName));
            return reading;
        });
        CHECK(reads == 1);
        CHECK(fileThereWhenRead);
        CHECK(readBytes(folder.file(kLogName)) == lineBytes(reading.empty() ? "" : "00:01:02"));
        CHECK(folder.entries() == std::vector<std::u16string> { kLogName });
    }
}

TEST_CASE("a second save appends its line after the first")
{
    TempFolder folder;
    save(folder.file(kLogName), u"00:00:05");
    const std::string first = readBytes(folder.file(kLogName)).value_or("");
    save(folder.file(kLogName), u"00:00:07");
    const std::string both = readBytes(folder.file(kLogName)).value_or("");
    CHECK(both.substr(0, first.size()) == first);
    CHECK(both == lineBytes("00:00:05") + lineBytes("00:00:07"));
}

TEST_CASE("a failed step throws the I/O error with the user's message, before the reading is taken")
{
    TempFolder folder;
    // A folder by the log's name: no system opens it as a file.
    fs::create_directory(folder.file(kLogName));
    int reads = 0;
    std::u16string message;
    int code = 0;
    try {
        records::appendReadingToLog(folder.file(kLogName).u16string(), [&] {
            ++reads;
            return std::u16string(u"00:00:01");
        });
    } catch (const EInOutError& e) {
        message = e.message();
        code = e.errorCode();
    }
    CHECK(code == 5);
    CHECK(message == u"File access denied");
    CHECK(reads == 0);
}
