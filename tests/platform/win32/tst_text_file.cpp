// The log file through the Windows file layer, where it differs from the rules every system shares
// (tests/records/log): real files in a temp folder, and the file calls replaced where wine cannot give
// the case (a full disk, a failing flush, links).
#include <doctest.h>

#include <map>
#include <string>

#include <windows.h>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/text_file.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/security.h"
#include "records/log_file.h"
#include "support/doctest_text.h"

#include "win32_test_support.h"

namespace {

const std::wstring kLogName = L"\u8BB0\u5F55.txt";
// "本次纪录耗时共：" in UTF-8, from its code points: the code page is never captured here, so the
// layer writes UTF-8.
const std::string kPrefixUtf8
    = "\xe6\x9c\xac\xe6\xac\xa1\xe7\xba\xaa\xe5\xbd\x95\xe8\x80\x97\xe6\x97\xb6\xe5\x85\xb1\xef\xbc\x9a";

std::string lineBytes(const std::string& reading)
{
    return kPrefixUtf8 + reading + "\r\n";
}

struct SaveOutcome
{
    int code = 0;
    std::u16string message;
    int reads = 0;
};

SaveOutcome save(const std::wstring& path, const std::u16string& reading = u"00:00:09")
{
    SaveOutcome outcome;
    try {
        records::appendReadingToLog(u16(path), [&] {
            ++outcome.reads;
            return reading;
        });
    } catch (const EInOutError& e) {
        outcome.code = e.errorCode();
        outcome.message = e.message();
    }
    return outcome;
}

// File calls that pass through to the system's unless a case tells them otherwise.
namespace fake {

// A regular file shown as a symbolic link or another reparse point.
struct Link
{
    DWORD tag = IO_REPARSE_TAG_SYMLINK;
    std::wstring owner; // a SID string
    std::wstring target;
};

struct Behaviour
{
    DWORD writeError = 0;
    DWORD bytesBeforeWriteError = 0; // a failing write still puts down this many bytes first
    DWORD flushError = 0;
    std::map<std::wstring, Link> links;
    std::wstring folderOwner; // of every folder
    // An open for writing reaches this file instead: the path was given to another file meanwhile.
    std::wstring swappedIn;
    // Removed right after the existence test looked at it: another save's first save failed.
    bool removeAfterExistenceTest = false;
    int writeOpens = 0;
    std::map<HANDLE, std::wstring> opened;
};
Behaviour behaviour;

const platform::win32::FileCalls& real()
{
    return platform::win32::systemFileCalls();
}

const Link* linkOf(HANDLE file)
{
    const auto path = behaviour.opened.find(file);
    if (path == behaviour.opened.end())
        return nullptr;
    const auto link = behaviour.links.find(path->second);
    return link == behaviour.links.end() ? nullptr : &link->second;
}

const platform::win32::FileCalls kCalls {
    [](const wchar_t* path) {
        DWORD attributes = real().getFileAttributes(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && behaviour.links.count(path) != 0)
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return attributes;
    },
    [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
        std::wstring name = path;
        if ((access & GENERIC_WRITE) != 0) {
            ++behaviour.writeOpens;
            if (!behaviour.swappedIn.empty())
                name = behaviour.swappedIn;
        }
        const HANDLE file = real().createFile(name.c_str(), access, share, disposition, flags);
        if (file != INVALID_HANDLE_VALUE)
            behaviour.opened[file] = path;
        if (behaviour.removeAfterExistenceTest && access == FILE_READ_ATTRIBUTES) {
            behaviour.removeAfterExistenceTest = false;
            DeleteFileW(path);
        }
        return file;
    },
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
        const BOOL ok = real().getFileInformation(file, information);
        if (ok && linkOf(file))
            information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return ok;
    },
    [](HANDLE file, DWORD* tag) {
        const Link* link = linkOf(file);
        if (!link)
            return real().getReparseTag(file, tag);
        *tag = link->tag;
        return TRUE;
    },
    [](HANDLE file, std::wstring& target) {
        const Link* link = linkOf(file);
        if (!link)
            return real().readLinkTarget(file, target);
        target = link->target;
        return TRUE;
    },
    [](HANDLE file, std::wstring& sid) {
        const Link* link = linkOf(file);
        if (!link)
            return real().ownerOfHandle(file, sid);
        sid = link->owner;
        return DWORD { ERROR_SUCCESS };
    },
    [](const wchar_t* path, std::wstring& sid) {
        if (behaviour.folderOwner.empty())
            return real().ownerOfPath(path, sid);
        sid = behaviour.folderOwner;
        return DWORD { ERROR_SUCCESS };
    },
    [](HANDLE file, const void* data, DWORD size, DWORD* written) {
        if (behaviour.writeError == 0)
            return real().writeFile(file, data, size, written);
        real().writeFile(file, data, std::min(size, behaviour.bytesBeforeWriteError), written);
        SetLastError(behaviour.writeError);
        return FALSE;
    },
    [](HANDLE file) {
        if (behaviour.flushError == 0)
            return real().flushFileBuffers(file);
        SetLastError(behaviour.flushError);
        return FALSE;
    },
};

} // namespace fake

struct LogFolder
{
    TempFolder folder;
    const std::wstring log = folder.file(kLogName);
};

struct FakedCalls : LogFolder
{
    FakedCalls()
    {
        fake::behaviour = {};
        platform::win32::setFileCalls(&fake::kCalls);
    }
    ~FakedCalls() { platform::win32::setFileCalls(nullptr); }
};

} // namespace

TEST_CASE_FIXTURE(LogFolder, "a file another program holds for writing gives the sharing violation")
{
    writeBytes(log, "A\r\n");
    SUBCASE("held by a handle that shares no writing")
    {
        const HANDLE holder
            = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        REQUIRE(holder != INVALID_HANDLE_VALUE);
        const SaveOutcome outcome = save(log);
        CloseHandle(holder);
        CHECK(outcome.code == 32);
        CHECK(outcome.message == u"I/O error 32");
        CHECK(outcome.reads == 0);
        CHECK(readBytes(log) == "A\r\n");
    }
    SUBCASE("held by another save, while readers still get in")
    {
        platform::TextFile first;
        REQUIRE(first.prepare(u16(log)).code == 0);
        REQUIRE(first.openForAppend().code == 0);
        REQUIRE(first.writeLine(u"00:00:01").code == 0);
        CHECK(readBytes(log).has_value());
        platform::TextFile second;
        REQUIRE(second.prepare(u16(log)).code == 0);
        CHECK(second.openForAppend() == platform::IoResult { 32 });
        CHECK(second.create() == platform::IoResult { 32 });
        CHECK(first.close().code == 0);
        // The layer writes the text it is given; the records layer adds the prefix.
        CHECK(readBytes(log) == "A\r\n00:00:01\r\n");
    }
}

TEST_CASE("a file or folder that may not be written gives access denied and is left as it was")
{
    // Made immutable on the host by locked_files.sh: wine, run as root, writes a read-only file.
    const std::wstring locked = testProgramFolder() + L"\\locked";
    REQUIRE(entryExists(locked + L"\\" + kLogName));
    SUBCASE("the log")
    {
        const SaveOutcome outcome = save(locked + L"\\" + kLogName);
        CHECK(outcome.code == 5);
        CHECK(outcome.message == u"File access denied");
        CHECK(readBytes(locked + L"\\" + kLogName) == "A\r\n");
    }
    SUBCASE("the folder")
    {
        const SaveOutcome outcome = save(locked + L"\\folder\\" + kLogName);
        CHECK(outcome.code == 5);
        CHECK(!entryExists(locked + L"\\folder\\" + kLogName));
    }
}

TEST_CASE_FIXTURE(LogFolder, "a path the runtime cannot take fails before anything is opened")
{
    SUBCASE("longer than 259 code units")
    {
        std::wstring path = folder.path() + L"\\";
        path += std::wstring(260 - path.size() - kLogName.size(), L'a') + kLogName;
        REQUIRE(path.size() == 260);
        const SaveOutcome outcome = save(path);
        CHECK(outcome.code == 3);
        CHECK(outcome.message == u"Invalid file name - " + u16(path));
        CHECK(outcome.reads == 0);
        CHECK(!entryExists(path));
        platform::TextFile file;
        CHECK(file.prepare(u16(path.substr(1))).code == 0);
    }
    SUBCASE("not a name")
    {
        const std::u16string names[] = { u"", u16(log) + u'\0' + u"x", u16(folder.path()) + u"\\\xD800.txt",
            u16(folder.path()) + u"\\\xDC00.txt" };
        for (const std::u16string& name : names) {
            CAPTURE(name);
            platform::TextFile file;
            CHECK(file.prepare(name).code == 3);
            CHECK(!file.exists());
            CHECK(file.create().code == 3);
        }
    }
    SUBCASE("in a folder that is not there")
    {
        CHECK(save(folder.file(L"missing\\") + kLogName).code == 3);
    }
}

TEST_CASE_FIXTURE(LogFolder, "only a disk file takes the log")
{
    SUBCASE("a device")
    {
        for (const std::wstring& device : { std::wstring(L"NUL"), folder.file(L"NUL") }) {
            CAPTURE(u16(device));
            CHECK(save(device).code == 5);
        }
    }
    SUBCASE("a folder by the log's name")
    {
        REQUIRE(CreateDirectoryW(log.c_str(), nullptr));
        platform::TextFile file;
        REQUIRE(file.prepare(u16(log)).code == 0);
        CHECK(!file.exists());
        CHECK(file.openForAppend().code == 5);
        CHECK(save(log).code == 5);
    }
}

TEST_CASE_FIXTURE(FakedCalls, "a write the disk has no room for leaves the file as it was before the save")
{
    fake::behaviour.writeError = ERROR_DISK_FULL;
    fake::behaviour.bytesBeforeWriteError = 5;
    SUBCASE("an existing log is cut back to its length")
    {
        writeBytes(log, "A\r\n");
        const SaveOutcome outcome = save(log);
        CHECK(outcome.code == 112);
        CHECK(outcome.message == u"I/O error 112");
        CHECK(readBytes(log) == "A\r\n");
    }
    SUBCASE("a log the save created is taken away")
    {
        CHECK(save(log).code == 112);
        CHECK(!entryExists(log));
    }
}

TEST_CASE_FIXTURE(FakedCalls, "a flush that fails fails the close and takes the line back")
{
    fake::behaviour.flushError = ERROR_IO_DEVICE;
    SUBCASE("an existing log")
    {
        writeBytes(log, "A\r\n");
        const SaveOutcome outcome = save(log);
        CHECK(outcome.code == ERROR_IO_DEVICE);
        CHECK(outcome.message == u"I/O error 1117");
        CHECK(readBytes(log) == "A\r\n");
    }
    SUBCASE("a log the save created")
    {
        CHECK(save(log).code == ERROR_IO_DEVICE);
        CHECK(!entryExists(log));
    }
    SUBCASE("the next save, once the disk is back, finds the file as before")
    {
        writeBytes(log, "A\r\n");
        CHECK(save(log).code == ERROR_IO_DEVICE);
        fake::behaviour.flushError = 0;
        CHECK(save(log, u"00:00:02").code == 0);
        CHECK(readBytes(log) == "A\r\n" + lineBytes("00:00:02"));
    }
}

TEST_CASE_FIXTURE(
    FakedCalls, "a link is followed only when it is the user's or the folder owner's, and so is each further one")
{
    const std::wstring user = platform::win32::currentUserSid();
    REQUIRE(!user.empty());
    const std::wstring stranger = L"S-1-5-21-1111-2222-3333-1001";
    const std::wstring folderOwner = L"S-1-5-21-1111-2222-3333-1002";
    const std::wstring target = folder.file(L"target.txt");
    const std::wstring middle = folder.file(L"middle.txt");
    struct Case
    {
        std::string_view name;
        DWORD tag;
        std::wstring owner;
        std::wstring middleOwner; // none: the log's link leads to the target directly
        bool followed;
    };
    const Case cases[] = {
        { "symbolic link of another user", IO_REPARSE_TAG_SYMLINK, stranger, L"", false },
        { "junction of another user", IO_REPARSE_TAG_MOUNT_POINT, stranger, L"", false },
        { "symbolic link of the user", IO_REPARSE_TAG_SYMLINK, user, L"", true },
        { "symbolic link of the folder's owner", IO_REPARSE_TAG_SYMLINK, folderOwner, L"", true },
        { "the user's link to the user's link", IO_REPARSE_TAG_SYMLINK, user, user, true },
        { "the user's link to another user's link", IO_REPARSE_TAG_SYMLINK, user, stranger, false },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        writeBytes(log, "link");
        writeBytes(middle, "middle");
        writeBytes(target, "A\r\n");
        fake::behaviour.folderOwner = folderOwner;
        fake::behaviour.writeOpens = 0;
        fake::behaviour.links.clear();
        // Relative, as a link made beside its target names it.
        fake::behaviour.links[log] = { c.tag, c.owner, c.middleOwner.empty() ? L"target.txt" : L"middle.txt" };
        if (!c.middleOwner.empty())
            fake::behaviour.links[middle] = { IO_REPARSE_TAG_SYMLINK, c.middleOwner, target };
        const SaveOutcome outcome = save(log);
        if (c.followed) {
            CHECK(outcome.code == 0);
            CHECK(readBytes(target) == "A\r\n" + lineBytes("00:00:09"));
        } else {
            CHECK(outcome.code == 5);
            CHECK(outcome.message == u"File access denied");
            CHECK(fake::behaviour.writeOpens == 0);
            CHECK(readBytes(target) == "A\r\n");
        }
        CHECK(readBytes(log) == "link");
        CHECK(readBytes(middle) == "middle");
    }
}

TEST_CASE_FIXTURE(FakedCalls, "where a link leads to nothing good, the save says so and writes nothing")
{
    const std::wstring user = platform::win32::currentUserSid();
    writeBytes(log, "link");
    SUBCASE("to nothing")
    {
        fake::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, folder.file(L"missing.txt") };
        CHECK(save(log).code == 2);
        CHECK(!entryExists(folder.file(L"missing.txt")));
    }
    SUBCASE("to a folder")
    {
        REQUIRE(CreateDirectoryW(folder.file(L"sub").c_str(), nullptr));
        fake::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, L"sub" };
        CHECK(save(log).code == 5);
    }
    SUBCASE("to itself")
    {
        fake::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, log };
        CHECK(save(log).code == ERROR_CANT_RESOLVE_FILENAME);
    }
    CHECK(readBytes(log) == "link");
}

TEST_CASE_FIXTURE(FakedCalls, "a reparse point that is no link, as a cloud file's placeholder, is the file itself")
{
    writeBytes(log, "A\r\n");
    fake::behaviour.links[log] = { IO_REPARSE_TAG_CLOUD_6, L"S-1-5-21-1111-2222-3333-1001", L"" };
    CHECK(save(log).code == 0);
    CHECK(readBytes(log) == "A\r\n" + lineBytes("00:00:09"));
}

TEST_CASE_FIXTURE(FakedCalls, "a file put in the log's place after it was looked at is refused")
{
    writeBytes(log, "A\r\n");
    const std::wstring other = folder.file(L"other.txt");
    writeBytes(other, "B\r\n");
    fake::behaviour.swappedIn = other;
    CHECK(save(log).code == 5);
    CHECK(readBytes(log) == "A\r\n");
    CHECK(readBytes(other) == "B\r\n");
}

TEST_CASE_FIXTURE(FakedCalls, "a log that goes away between the existence test and the open is made anew")
{
    writeBytes(log, "A\r\n");
    fake::behaviour.removeAfterExistenceTest = true;
    CHECK(save(log).code == 0);
    CHECK(readBytes(log) == lineBytes("00:00:09"));
}

TEST_CASE_FIXTURE(LogFolder, "the records layer writes beside the program by the Windows path rule")
{
    const std::u16string program = platform::programPath().path;
    const std::u16string logPath = records::LogFilePath(program);
    CHECK(logPath == u16(testProgramFolder()) + u"\\" + u16(kLogName));
    CHECK(records::LogFilePath(u"C:sw.exe", platform::folderSeparators()) == u"C:" + u16(kLogName));
    CHECK(records::programLogFilePath() == logPath);

    records::appendReadingToLog(u16(log), [] { return std::u16string(u"00:00:01"); });
    records::appendReadingToLog(u16(log), [] { return std::u16string(); });
    CHECK(readBytes(log) == lineBytes("00:00:01") + lineBytes(""));
}
