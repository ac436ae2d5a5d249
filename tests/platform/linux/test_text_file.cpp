// The log file through Linux's calls, where they differ from the rules every system shares
// (tests/platform/test_text_file.cpp): the limits of a path in bytes, modes checked as another user,
// a full tmpfs, open-file-description locks, FIFOs, links, and files swapped while a save looks.
#include <doctest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux_test_support.h"
#include "platform/file_calls.h"
#include "support/doctest_text.h"

using namespace linuxtest;
using platform::IoResult;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// In a child: a 64 KiB tmpfs at mountPoint that this child alone sees.
void mountSmallTmpfs(const std::string& mountPoint)
{
    if (::unshare(CLONE_NEWNS) != 0)
        throw std::runtime_error(std::string("no mount namespace here: ") + std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        throw std::runtime_error(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
}

// Takes every free byte of the file system of folder with a file "fill"; returns its path.
std::string fillUp(const std::string& folder)
{
    const std::string fillPath = folder + "/fill";
    const int fill = ::open(fillPath.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fill < 0)
        throw std::runtime_error("cannot make the fill file");
    const std::string block(4096, 'y');
    while (::write(fill, block.data(), block.size()) > 0) { }
    while (::write(fill, "y", 1) > 0) { }
    ::close(fill);
    return fillPath;
}

std::vector<std::string> names(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The system's file calls, with a write that fails (ENOSPC's code) after beforeFailing has run.
namespace failingWrite {

std::function<void()> beforeFailing;

const platform::FileCalls kCalls = [] {
    platform::FileCalls calls = platform::systemFileCalls();
    calls.append = [](platform::FileHandle, const char*, std::size_t, std::size_t& written) {
        if (beforeFailing)
            beforeFailing();
        written = 0;
        return IoResult { platform::kDiskFull };
    };
    return calls;
}();

} // namespace failingWrite

} // namespace

TEST_CASE("a path beyond Linux's limits, in bytes, is refused before anything is opened")
{
    // Nothing is created: every path lies in a folder that does not exist.
    const std::string base = "/nonexistent-log-folder/";
    const auto ofBytes = [&](std::size_t size) {
        std::string path = base;
        while (path.size() < size)
            path += "d/";
        path.resize(size - kLogNameUtf8.size() - 1);
        return path + "/" + kLogNameUtf8;
    };
    const auto cjk = [](std::size_t count) {
        std::string name;
        for (std::size_t i = 0; i < count; ++i)
            name += "\xe7\xa7\x92"; // 秒, 3 bytes
        return name;
    };
    struct Case
    {
        std::string name;
        std::string path;
        int code;
    };
    // Linux counts bytes: 86 CJK characters are 258 bytes, fewer code units than Windows' limit.
    const Case cases[] = {
        { "name over NAME_MAX bytes", base + std::string(256, 'n') + "/" + kLogNameUtf8, 3 },
        { "CJK name over NAME_MAX bytes", base + cjk(86) + "/" + kLogNameUtf8, 3 },
        { "path of PATH_MAX bytes", ofBytes(4096), 3 },
        // Just inside the limits the path reaches the file system, which finds no such folder.
        { "name of NAME_MAX bytes", base + std::string(255, 'n') + "/" + kLogNameUtf8, 2 },
        { "CJK name of 255 bytes", base + cjk(85) + "/" + kLogNameUtf8, 2 },
        { "path of PATH_MAX - 1 bytes", ofBytes(4095), 2 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        OpenSpy spy;
        const SaveOutcome outcome = save(c.path);
        CHECK(outcome.result.code == c.code);
        CHECK(outcome.step == (c.code == 3 ? 1 : 2));
    }
}

TEST_CASE("a folder or a log the user may not write gives access denied, and is left as it was")
{
    REQUIRE_ROOT();
    for (const bool logExists : { false, true }) {
        CAPTURE(logExists);
        // Root passes every mode check, so the save runs in a child that has dropped to nobody.
        SharedFolder folder;
        const std::string program = folder.native(u"program");
        std::filesystem::create_directory(program);
        const std::string log = program + "/" + kLogNameUtf8;
        if (logExists) {
            writeBytes(log, "00:00:01\r\n");
            ::chmod(log.c_str(), 0444);
        }
        ::chmod(program.c_str(), logExists ? 0777 : 0555);
        const ChildRun run = inChild([&] {
            becomeUser(kNobody);
            // A folder nobody cannot reach would give the same code for another reason.
            struct stat reachable
            {
            };
            if (::stat(program.c_str(), &reachable) != 0)
                throw std::runtime_error("nobody cannot reach " + program + ": " + std::strerror(errno));
            const SaveOutcome outcome = save(log);
            return std::vector<std::string> { std::to_string(outcome.result.code), std::to_string(outcome.step) };
        });
        REQUIRE_MESSAGE(run.ran, run.reason);
        CHECK(run.fields.at(0) == "5");
        CHECK(run.fields.at(1) == "2");
        if (logExists)
            CHECK(readBytes(log) == "00:00:01\r\n");
        else
            CHECK(!std::filesystem::exists(log));
    }
}

TEST_CASE("a full file system keeps whole lines, and a first save that finds no room leaves nothing")
{
    REQUIRE_ROOT();
    // One line that leaves 10 bytes of its page free: the next line's write is cut short, then
    // refused. Or the file is made, then its first line refused: it goes again.
    for (const std::string& earlier : { std::string(4084, 'x') + "\r\n", std::string() }) {
        CAPTURE(earlier.size());
        SharedFolder folder;
        const std::string mountPoint = folder.native(u"small");
        std::filesystem::create_directory(mountPoint);
        const std::string log = mountPoint + "/" + kLogNameUtf8;
        const ChildRun run = inChild([&] {
            mountSmallTmpfs(mountPoint);
            if (!earlier.empty())
                writeBytes(log, earlier);
            const std::string fill = fillUp(mountPoint);
            // Longer than the 10 bytes left.
            const SaveOutcome full = save(log, u"00:00:09 00:00:09");
            const std::string afterFull = readBytes(log).value_or("(none)");
            std::string entries;
            for (const std::string& name : names(mountPoint))
                entries += name + "/";
            std::filesystem::remove(fill);
            const SaveOutcome freed = save(log, u"00:00:10");
            return std::vector<std::string> { std::to_string(full.result.code), afterFull, entries,
                std::to_string(freed.result.code), readBytes(log).value_or("(none)") };
        });
        REQUIRE_MESSAGE(run.ran, run.reason);
        CHECK(run.fields.at(0) == "112");
        CHECK(run.fields.at(1) == (earlier.empty() ? "(none)" : earlier));
        CHECK(run.fields.at(2) == (earlier.empty() ? "fill/" : "fill/" + kLogNameUtf8 + "/"));
        CHECK(run.fields.at(3) == "0");
        CHECK(run.fields.at(4) == earlier + "00:00:10\r\n");
    }
}

TEST_CASE("a lock another holds on the log gives the sharing violation; a reader does not")
{
    struct Case
    {
        std::string name;
        int command; // 0: no lock
        short type;
    };
    const Case cases[] = {
        { "another save's write lock", F_OFD_SETLK, F_WRLCK },
        { "a read lock", F_OFD_SETLK, F_RDLCK },
        { "a classic lock of this process", F_SETLK, F_WRLCK },
        { "a reader without a lock", 0, 0 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string log = folder.native(kLogName);
        writeBytes(log, "A\r\n");
        const int other = ::open(log.c_str(), c.command != 0 ? O_RDWR : O_RDONLY);
        REQUIRE(other >= 0);
        if (c.command != 0) {
            struct flock lock
            {
            };
            lock.l_type = c.type;
            lock.l_whence = SEEK_SET;
            REQUIRE(::fcntl(other, c.command, &lock) == 0);
        }
        const SaveOutcome whileHeld = save(log, u"00:00:02");
        ::close(other);
        if (c.command != 0) {
            CHECK(whileHeld.result == IoResult { platform::kSharingViolation });
            CHECK(whileHeld.step == 2);
            CHECK(readBytes(log) == "A\r\n");
            CHECK(save(log, u"00:00:02").result == IoResult {});
        } else {
            CHECK(whileHeld.result == IoResult {});
        }
        CHECK(readBytes(log) == "A\r\n00:00:02\r\n");
    }
}

// A save that opens the log just as a failed first save elsewhere removes it would write into a file
// no name leads to and report success; it must find it removed under its lock and make it anew.
TEST_CASE("a log removed between its open and its lock is made anew")
{
    SharedFolder folder;
    const std::string log = folder.native(kLogName);
    writeBytes(log, "A\r\n");
    OpenSpy spy;
    OpenSpy::afterOpen = [&](int, const char* name, int flags, int) {
        if ((flags & (O_PATH | O_CREAT)) != 0 || kLogNameUtf8 != name)
            return;
        OpenSpy::afterOpen = nullptr;
        if (!std::filesystem::remove(log))
            throw std::runtime_error("cannot remove the log");
    };
    CHECK(save(log, u"00:00:06").result == IoResult {});
    CHECK(readBytes(log) == "00:00:06\r\n");
}

// Another save opens and locks the file this save has just made, before this one locks it: this save
// fails, and the file, which the other is writing to, stays.
TEST_CASE("a new log another save locks first stays, with what the other writes")
{
    SharedFolder folder;
    const std::string log = folder.native(kLogName);
    int other = -1;
    {
        OpenSpy spy;
        OpenSpy::afterOpen = [&](int, const char* name, int flags, int) {
            if ((flags & O_CREAT) == 0 || other >= 0)
                return;
            other = ::open(log.c_str(), O_RDWR | O_APPEND);
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (other < 0 || ::fcntl(other, F_OFD_SETLK, &lock) != 0 || kLogNameUtf8 != name)
                throw std::runtime_error("cannot lock the new log");
        };
        CHECK(save(log).result == IoResult { platform::kSharingViolation });
    }
    REQUIRE(::write(other, "B\r\n", 3) == 3);
    ::close(other);
    CHECK(readBytes(log) == "B\r\n");
}

// Someone puts a file of their own in the new log's place before the save fails: the file this save
// made has gone from the name, and what is there now is not this save's to remove.
TEST_CASE("a failed first save leaves a file put in its place")
{
    for (const bool link : { false, true }) {
        CAPTURE(link);
        SharedFolder folder;
        const std::string log = folder.native(kLogName);
        const std::string other = folder.native(u"other.txt");
        writeBytes(other, "theirs\r\n");
        failingWrite::beforeFailing = [&] {
            std::filesystem::remove(log);
            if (link)
                std::filesystem::create_symlink(other, log);
            else
                std::filesystem::rename(other, log);
        };
        platform::setFileCalls(&failingWrite::kCalls);
        const SaveOutcome outcome = save(log);
        platform::setFileCalls(nullptr);
        CHECK(outcome.result == IoResult { platform::kDiskFull });
        CHECK(std::filesystem::is_symlink(log) == link);
        CHECK(readBytes(log) == "theirs\r\n");
    }
}

TEST_CASE("only a regular file takes the log")
{
    struct Case
    {
        std::string name;
        int code;
    };
    const Case cases[] = { { "folder", 5 }, { "FIFO", 5 }, { "dangling link", 2 } };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string log = folder.native(kLogName);
        const std::string target = folder.native(u"target.txt");
        if (c.name == std::string("folder"))
            std::filesystem::create_directory(log);
        else if (c.name == std::string("FIFO"))
            REQUIRE(::mkfifo(log.c_str(), 0644) == 0);
        else
            std::filesystem::create_symlink(target, log);
        OpenSpy spy;
        CHECK(save(log).result.code == c.code);
        CHECK(OpenSpy::contentOpens == 0);
        // A create through the dangling link would have made its target.
        CHECK(!std::filesystem::exists(target));
    }
}

// The log is looked at, then opened: whatever takes its place in between is not what was looked at,
// and a link there is not followed even to the very file that was looked at.
TEST_CASE("what takes the log's place between the walk and the open is refused")
{
    struct Case
    {
        std::string name;
        const char* swap;
    };
    const Case cases[] = {
        { "another file renamed in", "file" },
        { "a link to another file", "link" },
        { "a link to the log itself, moved aside", "self" },
        { "a FIFO", "fifo" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string log = folder.native(kLogName);
        const std::string other = folder.native(u"other.txt");
        const std::string aside = folder.native(u"aside.txt");
        writeBytes(log, "A\r\n");
        writeBytes(other, "B\r\n");
        const std::string swap = c.swap;
        OpenSpy spy;
        OpenSpy::beforeOpen = [&](int, const char* name, int flags) {
            if ((flags & O_PATH) != 0 || kLogNameUtf8 != name)
                return;
            if (swap == "file") {
                std::filesystem::rename(other, log);
            } else if (swap == "link") {
                std::filesystem::remove(log);
                std::filesystem::create_symlink(other, log);
            } else if (swap == "self") {
                std::filesystem::rename(log, aside);
                std::filesystem::create_symlink(aside, log);
            } else {
                std::filesystem::remove(log);
                ::mkfifo(log.c_str(), 0666);
            }
            OpenSpy::beforeOpen = nullptr;
        };
        CHECK(save(log).result == IoResult { platform::kAccessDenied });
        CHECK(readBytes(swap == "file" ? log : other) == "B\r\n");
        if (swap == "self")
            CHECK(readBytes(aside) == "A\r\n");
    }
}

TEST_CASE("the user's own links are followed, up to the kernel's 40 in a chain")
{
    struct Case
    {
        std::string name;
        int links;
        int code;
    };
    const Case cases[] = {
        { "one link", 1, 0 },
        { "39 links", 39, 0 },
        { "40 links", 40, 0 },
        { "41 links: the kernel's ELOOP", 41, ELOOP },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string target = folder.native(u"target.txt");
        writeBytes(target, "A\r\n");
        // 记录.txt -> l1 -> ... -> target.txt; the kernel walks the same chain.
        std::string next = "target.txt";
        for (int i = c.links - 1; i >= 1; --i) {
            const std::string link = "l" + std::to_string(i);
            std::filesystem::create_symlink(next, folder.path() / link);
            next = link;
        }
        const std::string log = folder.native(kLogName);
        std::filesystem::create_symlink(next, log);
        const int kernel = ::open(log.c_str(), O_RDONLY);
        CHECK((kernel >= 0) == (c.code == 0));
        if (kernel >= 0)
            ::close(kernel);
        const SaveOutcome outcome = save(log);
        CHECK(outcome.result.code == c.code);
        CHECK(readBytes(target) == (c.code == 0 ? "A\r\n00:00:09\r\n" : "A\r\n"));
        CHECK(std::filesystem::is_symlink(log));
    }
}

TEST_CASE("a log with a second name is refused where others may add names to its folder")
{
    struct Case
    {
        std::string name;
        mode_t folderMode;
        bool secondName;
        int code;
    };
    const Case cases[] = {
        { "one name, folder others may write", 0777, false, 0 },
        { "two names, private folder", 0755, true, 0 },
        { "two names, folder its group may write", 0775, true, 5 },
        { "two names, sticky folder everyone may write", 01777, true, 5 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string program = folder.native(u"program");
        std::filesystem::create_directory(program);
        const std::string log = program + "/" + kLogNameUtf8;
        const std::string elsewhere = folder.native(u"keyring.gpg");
        writeBytes(elsewhere, "K\r\n");
        if (c.secondName)
            std::filesystem::create_hard_link(elsewhere, log);
        else
            writeBytes(log, "K\r\n");
        ::chmod(program.c_str(), c.folderMode);
        CHECK(save(log).result.code == c.code);
        CHECK(readBytes(log) == (c.code == 0 ? "K\r\n00:00:09\r\n" : "K\r\n"));
    }
}
