// The log's rules (platform/text_file.cpp) on every system: real files in a folder of the test's own,
// and the system's file calls (platform/file_calls.h) wrapped where the disk cannot give the case (a
// full disk, a failing flush, another save at the wrong moment).
#include <doctest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_calls.h"
#include "platform/text_file.h"
#include "support/doctest_text.h"
#include "support/save_steps.h"
#include "support/portable_temp_folder.h"

using platform::FileHandle;
using platform::IoResult;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

namespace {

const std::u16string kLogName = u"\u8BB0\u5F55.txt";

// The system's calls, each of which a case may make fail or precede with what another program does.
namespace fake {

struct Behaviour
{
    // append writes this many bytes, then fails with appendError (or, with none, takes nothing).
    std::optional<std::size_t> appendShortAfter;
    IoResult appendError;
    IoResult flushError;
    IoResult syncFolderError;
    // close releases the file, then reports this.
    IoResult closeError;
    // lock fails so on a file this save made.
    IoResult lockNewFileError;
    // status reports the file gone this many times.
    int vanishedStatuses = 0;
    // status reports this many names and openExisting a shared folder.
    std::uint32_t links = 0;
    bool folderShared = false;
    // openExisting finds nothing (another save's failed first save removes the file, again and again).
    bool alwaysAbsent = false;
    bool alwaysTaken = false;
    std::function<void()> beforeOpenExisting;
    std::function<void()> beforeCreateNew;
    int pathChecks = 0;
    int existenceTests = 0;
    int opens = 0;
    int creates = 0;
    std::vector<FileHandle> created;
};
Behaviour behaviour;

const platform::FileCalls& real()
{
    return platform::systemFileCalls();
}

bool isCreated(FileHandle file)
{
    return std::find(behaviour.created.begin(), behaviour.created.end(), file) != behaviour.created.end();
}

const platform::FileCalls kCalls {
    [](std::u16string_view path) {
        ++behaviour.pathChecks;
        return real().takesPath(path);
    },
    [](std::u16string_view path) {
        ++behaviour.existenceTests;
        return real().exists(path);
    },
    [](std::u16string_view path) {
        ++behaviour.opens;
        if (behaviour.beforeOpenExisting)
            std::exchange(behaviour.beforeOpenExisting, nullptr)();
        if (behaviour.alwaysAbsent) {
            platform::OpenedFile none;
            none.result = { platform::kFileNotFound };
            none.absent = true;
            return none;
        }
        platform::OpenedFile opened = real().openExisting(path);
        opened.folderShared = opened.folderShared || behaviour.folderShared;
        return opened;
    },
    [](std::u16string_view path) {
        ++behaviour.creates;
        if (behaviour.beforeCreateNew)
            std::exchange(behaviour.beforeCreateNew, nullptr)();
        if (behaviour.alwaysTaken) {
            platform::OpenedFile taken;
            taken.taken = true;
            return taken;
        }
        const platform::OpenedFile made = real().createNew(path);
        if (made.file != platform::kNoFile)
            behaviour.created.push_back(made.file);
        return made;
    },
    [](FileHandle file) {
        if (behaviour.lockNewFileError.failed() && isCreated(file))
            return behaviour.lockNewFileError;
        return real().lock(file);
    },
    [](FileHandle file, platform::FileStatus& status) {
        const IoResult result = real().status(file, status);
        if (behaviour.links != 0)
            status.links = behaviour.links;
        if (behaviour.vanishedStatuses > 0) {
            --behaviour.vanishedStatuses;
            status.links = 0;
        }
        return result;
    },
    [](FileHandle file, std::int64_t offset, char* data, std::size_t size, std::size_t& got) {
        return real().readAt(file, offset, data, size, got);
    },
    [](FileHandle file, const char* data, std::size_t size, std::size_t& written) {
        if (!behaviour.appendShortAfter)
            return real().append(file, data, size, written);
        written = 0;
        const std::size_t part = std::min(size, *behaviour.appendShortAfter);
        if (part > 0 && real().append(file, data, part, written).failed())
            return IoResult { -1 };
        *behaviour.appendShortAfter -= written;
        // A write that puts its part down reports it; the next one fails, or takes nothing.
        if (written > 0)
            return IoResult {};
        return behaviour.appendError;
    },
    [](FileHandle file, std::int64_t length) { return real().truncate(file, length); },
    [](FileHandle file) { return behaviour.flushError.failed() ? behaviour.flushError : real().flush(file); },
    [](std::u16string_view path) {
        return behaviour.syncFolderError.failed() ? behaviour.syncFolderError : real().syncFolder(path);
    },
    [](FileHandle file) { return real().duplicate(file); },
    [](FileHandle file) {
        const IoResult result = real().close(file);
        return behaviour.closeError.failed() ? behaviour.closeError : result;
    },
    [](FileHandle file, std::u16string_view path) { real().removeCreated(file, path); },
};

} // namespace fake

struct Log
{
    TempFolder folder;
    const std::u16string path = folder.file(kLogName).u16string();
};

// The file calls wrapped for the cases' whole run.
struct FakedLog : Log
{
    FakedLog()
    {
        fake::behaviour = {};
        platform::setFileCalls(&fake::kCalls);
    }
    ~FakedLog() { platform::setFileCalls(nullptr); }
    FakedLog(const FakedLog&) = delete;
    FakedLog& operator=(const FakedLog&) = delete;
};

IoResult save(const std::u16string& path, std::u16string_view line = u"00:00:09")
{
    return testsupport::saveLine(path, line).result;
}

} // namespace

TEST_CASE_FIXTURE(Log, "a first save makes the file with the line, a second adds its line after the first")
{
    CHECK(save(path, u"00:00:05") == IoResult {});
    CHECK(readBytes(path) == "00:00:05\r\n");
    CHECK(save(path, u"") == IoResult {});
    CHECK(readBytes(path) == "00:00:05\r\n\r\n");
    CHECK(folder.entries() == std::vector<std::u16string> { kLogName });
}

TEST_CASE_FIXTURE(Log, "an existing file is extended, cut at an end-of-file marker near its end")
{
    struct Case
    {
        std::string name;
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
        { "a file shorter than the window is read whole", "\x1A" + std::string(126, 'y'), "" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        writeBytes(path, c.existing);
        CHECK(save(path, u"01:02:03") == IoResult {});
        CHECK(readBytes(path) == c.kept + "01:02:03\r\n");
    }
}

TEST_CASE_FIXTURE(FakedLog, "a failed write, flush or close leaves the file as it was before the save")
{
    struct Failure
    {
        std::string name;
        std::function<void()> plant;
        int code;
        bool firstSaveOnly = false;
    };
    const Failure failures[] = {
        { "the disk fills in mid-line",
            [] {
                fake::behaviour.appendShortAfter = 5;
                fake::behaviour.appendError = { platform::kDiskFull };
            },
            112 },
        { "a write takes nothing", [] { fake::behaviour.appendShortAfter = 3; }, 112 },
        { "the flush fails", [] { fake::behaviour.flushError = { 1117 }; }, 1117 },
        { "the close reports a full disk", [] { fake::behaviour.closeError = { platform::kDiskFull }; }, 112 },
        { "the new folder entry cannot be made durable", [] { fake::behaviour.syncFolderError = { 5 }; }, 5, true },
    };
    struct Earlier
    {
        std::string name;
        std::optional<std::string> bytes; // none: the first save
    };
    const Earlier logs[] = {
        { "a log with lines", "00:00:01\r\n00:00:02\r\n" },
        { "an empty log", "" },
        { "the first save", std::nullopt },
    };
    for (const Earlier& log : logs) {
        for (const Failure& failure : failures) {
            if (failure.firstSaveOnly && log.bytes)
                continue;
            CAPTURE(log.name);
            CAPTURE(failure.name);
            if (log.bytes)
                writeBytes(path, *log.bytes);
            fake::behaviour = {};
            failure.plant();
            CHECK(save(path).code == failure.code);
            CHECK(folder.entries()
                == (log.bytes ? std::vector<std::u16string> { kLogName } : std::vector<std::u16string> {}));
            CHECK(readBytes(path) == log.bytes);
            // The failed save released the file: the next one goes on from the last whole line.
            fake::behaviour = {};
            CHECK(save(path, u"00:00:03") == IoResult {});
            CHECK(readBytes(path) == log.bytes.value_or("") + "00:00:03\r\n");
            std::filesystem::remove(path);
        }
    }
}

TEST_CASE_FIXTURE(Log, "a file another save holds gives the sharing violation, while readers still get in")
{
    writeBytes(path, "A\r\n");
    platform::TextFile first;
    REQUIRE(first.prepare(path) == IoResult {});
    REQUIRE(first.openForAppend() == IoResult {});
    REQUIRE(first.writeLine(u"00:00:01") == IoResult {});
    CHECK(readBytes(path).has_value());
    platform::TextFile second;
    REQUIRE(second.prepare(path) == IoResult {});
    CHECK(second.openForAppend() == IoResult { platform::kSharingViolation });
    CHECK(second.create() == IoResult { platform::kSharingViolation });
    CHECK(first.close() == IoResult {});
    CHECK(readBytes(path) == "A\r\n00:00:01\r\n");
    // Released with the close.
    CHECK(save(path, u"00:00:02") == IoResult {});
    CHECK(readBytes(path) == "A\r\n00:00:01\r\n00:00:02\r\n");
}

TEST_CASE_FIXTURE(FakedLog, "a new file that another save holds first stays, for the other save writes to it")
{
    fake::behaviour.lockNewFileError = { platform::kSharingViolation };
    CHECK(save(path) == IoResult { platform::kSharingViolation });
    CHECK(readBytes(path) == "");
}

TEST_CASE_FIXTURE(FakedLog, "a log that goes before it is held is made anew, and one made meanwhile is added to")
{
    SUBCASE("removed between the existence test and the open")
    {
        writeBytes(path, "A\r\n");
        fake::behaviour.beforeOpenExisting = [this] { std::filesystem::remove(path); };
        CHECK(save(path) == IoResult {});
        CHECK(readBytes(path) == "00:00:09\r\n");
        CHECK(fake::behaviour.opens == 1);
        CHECK(fake::behaviour.creates == 1);
    }
    SUBCASE("found removed under the lock")
    {
        writeBytes(path, "A\r\n");
        fake::behaviour.vanishedStatuses = 1;
        CHECK(save(path) == IoResult {});
        CHECK(readBytes(path) == "A\r\n00:00:09\r\n");
        CHECK(fake::behaviour.opens == 2);
    }
    SUBCASE("made by another save between the existence test and the create")
    {
        fake::behaviour.beforeCreateNew = [this] { writeBytes(path, "B\r\n"); };
        CHECK(save(path) == IoResult {});
        CHECK(readBytes(path) == "B\r\n00:00:09\r\n");
    }
    SUBCASE("made and removed again and again by other saves")
    {
        fake::behaviour.alwaysAbsent = true;
        fake::behaviour.alwaysTaken = true;
        CHECK(save(path) == IoResult { platform::kSharingViolation });
        CHECK(fake::behaviour.creates == 4);
        CHECK(fake::behaviour.opens == 4);
    }
}

TEST_CASE_FIXTURE(FakedLog, "a file with a second name is refused where others may add names to its folder")
{
    struct Case
    {
        std::string name;
        std::uint32_t links;
        bool folderShared;
        bool refused;
    };
    const Case cases[] = {
        { "one name, shared folder", 1, true, false },
        { "two names, private folder", 2, false, false },
        { "two names, shared folder", 2, true, true },
        { "three names, shared folder", 3, true, true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        writeBytes(path, "A\r\n");
        fake::behaviour = {};
        fake::behaviour.links = c.links;
        fake::behaviour.folderShared = c.folderShared;
        CHECK(save(path).code == (c.refused ? platform::kAccessDenied : 0));
        CHECK(readBytes(path) == (c.refused ? "A\r\n" : "A\r\n00:00:09\r\n"));
    }
}

TEST_CASE_FIXTURE(FakedLog, "a path no system can take is refused before anything is looked at")
{
    const std::u16string names[] = { u"", path + u'\0' + u"x", path + u"\xD800", path + u"\xDC00" };
    for (const std::u16string& name : names) {
        CAPTURE(name);
        platform::TextFile file;
        CHECK(file.prepare(name) == IoResult { platform::kInvalidFileName });
        CHECK(!file.exists());
        CHECK(file.create() == IoResult { platform::kInvalidFileName });
        CHECK(file.openForAppend() == IoResult { platform::kInvalidFileName });
    }
    CHECK(fake::behaviour.pathChecks == 0);
    CHECK(fake::behaviour.existenceTests + fake::behaviour.opens + fake::behaviour.creates == 0);
    CHECK(folder.entries().empty());
}

TEST_CASE_FIXTURE(Log, "a line or a close on a file that is not open fails")
{
    platform::TextFile file;
    CHECK(file.writeLine(u"00:00:01") == IoResult { platform::kFileNotOpen });
    CHECK(file.close() == IoResult { platform::kFileNotOpen });
    REQUIRE(file.prepare(path) == IoResult {});
    REQUIRE(file.create() == IoResult {});
    REQUIRE(file.close() == IoResult {});
    CHECK(file.writeLine(u"00:00:01") == IoResult { platform::kFileNotOpen });
    CHECK(readBytes(path) == "");
}
