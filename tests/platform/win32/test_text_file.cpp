// The log file through the Windows calls, where they differ from the rules every system shares
// (tests/platform/test_text_file.cpp): real files in a temp folder under wine, share modes, devices,
// and links, owners and access lists made up through the system-call seam (wine gives none).
#include <doctest.h>

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include <sddl.h>

#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/text_file.h"
#include "platform/win32/path_walk.h"
#include "platform/win32/security.h"
#include "records/log_file.h"
#include "support/doctest_text.h"
#include "support/save_steps.h"

#include "win32_test_support.h"

using platform::IoResult;

namespace {

const std::wstring kLogName = L"\u8BB0\u5F55.txt";
const std::wstring kStranger = L"S-1-5-21-1111-2222-3333-1001";
const std::wstring kFolderOwner = L"S-1-5-21-1111-2222-3333-1002";

IoResult save(const std::wstring& path, std::u16string_view line = u"00:00:09")
{
    return testsupport::saveLine(u16(path), line).result;
}

struct LogFolder
{
    TempFolder folder;
    const std::wstring log = folder.file(kLogName);
};

struct FakedLinks : LogFolder
{
    fakewin::Scope scope;
};

// A descriptor made from SDDL, as the fake gives them.
struct Descriptor
{
    explicit Descriptor(const std::wstring& sddl)
    {
        PSECURITY_DESCRIPTOR made = nullptr;
        REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, nullptr));
        descriptor.reset(made);
    }
    platform::win32::SecurityDescriptor descriptor;
};

} // namespace

TEST_CASE_FIXTURE(LogFolder, "a file another program holds for writing gives the sharing violation")
{
    writeBytes(log, "A\r\n");
    const HANDLE holder = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(holder != INVALID_HANDLE_VALUE);
    const IoResult result = save(log);
    CloseHandle(holder);
    CHECK(result == IoResult { 32 });
    CHECK(readBytes(log) == "A\r\n");
}

TEST_CASE("a file or folder that may not be written gives access denied and is left as it was")
{
    // Made immutable on the host by locked_files.sh: wine, run as root, writes a read-only file.
    const std::wstring locked = testProgramFolder() + L"\\locked";
    REQUIRE(entryExists(locked + L"\\" + kLogName));
    CHECK(save(locked + L"\\" + kLogName) == IoResult { 5 });
    CHECK(readBytes(locked + L"\\" + kLogName) == "A\r\n");
    CHECK(save(locked + L"\\folder\\" + kLogName) == IoResult { 5 });
    CHECK(!entryExists(locked + L"\\folder\\" + kLogName));
}

TEST_CASE_FIXTURE(LogFolder, "a path the runtime cannot take fails before anything is opened")
{
    SUBCASE("longer than 259 code units")
    {
        std::wstring path = folder.path() + L"\\";
        path += std::wstring(260 - path.size() - kLogName.size(), L'a') + kLogName;
        REQUIRE(path.size() == 260);
        CHECK(save(path) == IoResult { 3 });
        CHECK(!entryExists(path));
        platform::TextFile file;
        CHECK(file.prepare(u16(path.substr(1))) == IoResult {});
    }
    SUBCASE("in a folder that is not there")
    {
        CHECK(save(folder.file(L"missing\\") + kLogName) == IoResult { 3 });
    }
}

TEST_CASE_FIXTURE(LogFolder, "only a disk file takes the log")
{
    SUBCASE("a device")
    {
        for (const std::wstring& device : { std::wstring(L"NUL"), folder.file(L"NUL"), std::wstring(L"\\\\.\\NUL") }) {
            CAPTURE(u16(device));
            CHECK(save(device) == IoResult { 5 });
        }
    }
    SUBCASE("a folder by the log's name")
    {
        REQUIRE(CreateDirectoryW(log.c_str(), nullptr));
        platform::TextFile file;
        REQUIRE(file.prepare(u16(log)) == IoResult {});
        CHECK(!file.exists());
        CHECK(file.openForAppend() == IoResult { 5 });
        CHECK(save(log) == IoResult { 5 });
    }
}

TEST_CASE_FIXTURE(
    FakedLinks, "a link, on the way or in the last name, is followed only when it is the user's or its folder owner's")
{
    struct Case
    {
        std::string name;
        bool inFolder; // a junction in the path's folders, else a link in its last name
        DWORD tag;
        std::wstring owner;
        bool administrator; // the user is a member of the Administrators
        bool followed;
    };
    const std::wstring user = fakewin::userSid();
    const std::wstring admins = platform::win32::kAdministrators;
    const Case cases[] = {
        { "symbolic link of another user", false, IO_REPARSE_TAG_SYMLINK, kStranger, false, false },
        { "junction of another user", false, IO_REPARSE_TAG_MOUNT_POINT, kStranger, false, false },
        { "symbolic link of the user", false, IO_REPARSE_TAG_SYMLINK, user, false, true },
        { "symbolic link of the folder's owner", false, IO_REPARSE_TAG_SYMLINK, kFolderOwner, false, true },
        { "the user's link made from an elevated prompt", false, IO_REPARSE_TAG_SYMLINK, admins, true, true },
        { "the Administrators' link, the user no member", false, IO_REPARSE_TAG_SYMLINK, admins, false, false },
        { "a junction of another user on the way", true, IO_REPARSE_TAG_MOUNT_POINT, kStranger, false, false },
        { "a junction of the user on the way", true, IO_REPARSE_TAG_MOUNT_POINT, user, false, true },
        { "a junction of the folder's owner on the way", true, IO_REPARSE_TAG_MOUNT_POINT, kFolderOwner, false, true },
        { "the user's elevated junction on the way", true, IO_REPARSE_TAG_MOUNT_POINT, admins, true, true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        fakewin::behaviour = {};
        fakewin::behaviour.administrator = c.administrator;
        fakewin::behaviour.owners[folder.path()] = kFolderOwner;
        std::wstring path = log;
        std::wstring target = folder.file(L"target.txt");
        if (c.inFolder) {
            // folder\d, a junction to folder\real, where the log lies.
            const std::wstring junction = folder.file(L"d");
            const std::wstring real = folder.file(L"real");
            CreateDirectoryW(junction.c_str(), nullptr);
            CreateDirectoryW(real.c_str(), nullptr);
            path = junction + L"\\" + kLogName;
            target = real + L"\\" + kLogName;
            fakewin::behaviour.links[junction] = { c.tag, c.owner, real };
        } else {
            writeBytes(log, "link");
            // Relative, as a link made beside its target names it.
            fakewin::behaviour.links[log] = { c.tag, c.owner, L"target.txt" };
        }
        writeBytes(target, "A\r\n");
        const IoResult result = save(path);
        if (c.followed) {
            CHECK(result == IoResult {});
            CHECK(readBytes(target) == "A\r\n00:00:09\r\n");
        } else {
            CHECK(result == IoResult { 5 });
            CHECK(readBytes(target) == "A\r\n");
            // Nothing went through the link, not even the existence test.
            CHECK(!fakewin::wasOpened(target));
        }
        if (!c.inFolder)
            CHECK(readBytes(log) == "link");
    }
}

TEST_CASE_FIXTURE(FakedLinks, "the existence test follows only the links the rule allows")
{
    const std::wstring target = folder.file(L"target.txt");
    writeBytes(target, "A\r\n");
    writeBytes(log, "link");
    for (const bool own : { true, false }) {
        CAPTURE(own);
        fakewin::behaviour.opened.clear();
        fakewin::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, own ? fakewin::userSid() : kStranger, target };
        platform::TextFile file;
        REQUIRE(file.prepare(u16(log)) == IoResult {});
        CHECK(file.exists() == own);
        CHECK(fakewin::wasOpened(target) == own);
    }
}

TEST_CASE_FIXTURE(FakedLinks, "the user's links are followed up to the system's 63 in a chain")
{
    struct Case
    {
        std::string name;
        int links;
        IoResult result;
    };
    const Case cases[] = {
        { "62 links", 62, {} },
        { "63 links", 63, {} },
        { "64 links: the system's limit", 64, { ERROR_CANT_RESOLVE_FILENAME } },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        fakewin::behaviour.links.clear();
        const std::wstring target = folder.file(L"target.txt");
        writeBytes(target, "A\r\n");
        // 记录.txt -> l1 -> ... -> target.txt, each a file that the fake shows as a link.
        writeBytes(log, "link");
        std::wstring from = log;
        for (int i = 1; i < c.links; ++i) {
            const std::wstring next = folder.file(L"l" + std::to_wstring(i));
            writeBytes(next, "link");
            fakewin::behaviour.links[from] = { IO_REPARSE_TAG_SYMLINK, fakewin::userSid(), next };
            from = next;
        }
        writeBytes(from, "link");
        fakewin::behaviour.links[from] = { IO_REPARSE_TAG_SYMLINK, fakewin::userSid(), L"target.txt" };
        CHECK(save(log) == c.result);
        CHECK(readBytes(target) == (c.result.failed() ? "A\r\n" : "A\r\n00:00:09\r\n"));
    }
}

TEST_CASE_FIXTURE(FakedLinks, "where a link leads to nothing good, the save says so and writes nothing")
{
    const std::wstring user = fakewin::userSid();
    writeBytes(log, "link");
    SUBCASE("to nothing")
    {
        fakewin::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, folder.file(L"missing.txt") };
        CHECK(save(log) == IoResult { 2 });
        CHECK(!entryExists(folder.file(L"missing.txt")));
    }
    SUBCASE("to a folder")
    {
        REQUIRE(CreateDirectoryW(folder.file(L"sub").c_str(), nullptr));
        fakewin::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, L"sub" };
        CHECK(save(log) == IoResult { 5 });
    }
    SUBCASE("to itself")
    {
        fakewin::behaviour.links[log] = { IO_REPARSE_TAG_SYMLINK, user, log };
        CHECK(save(log) == IoResult { ERROR_CANT_RESOLVE_FILENAME });
    }
    CHECK(readBytes(log) == "link");
}

TEST_CASE_FIXTURE(FakedLinks, "a reparse point that is no link, as a cloud file's placeholder, is the file itself")
{
    writeBytes(log, "A\r\n");
    fakewin::behaviour.links[log] = { IO_REPARSE_TAG_CLOUD_6, kStranger, L"" };
    CHECK(save(log) == IoResult {});
    CHECK(readBytes(log) == "A\r\n00:00:09\r\n");
}

// The log is looked at, then opened: whatever takes its place in between is not what was looked at,
// and a link there is not followed even to the very file that was looked at.
TEST_CASE_FIXTURE(FakedLinks, "what takes the log's place between the walk and the open is refused")
{
    writeBytes(log, "A\r\n");
    const std::wstring other = folder.file(L"other.txt");
    const std::wstring aside = folder.file(L"aside.txt");
    writeBytes(other, "B\r\n");
    SUBCASE("another file renamed in")
    {
        fakewin::behaviour.beforeWriteOpen = [&](const std::wstring& path) {
            REQUIRE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        };
        CHECK(save(log) == IoResult { 5 });
        CHECK(readBytes(log) == "B\r\n");
    }
    SUBCASE("the user's link to the log itself, moved aside")
    {
        fakewin::behaviour.beforeWriteOpen = [&](const std::wstring& path) {
            REQUIRE(MoveFileExW(path.c_str(), aside.c_str(), 0));
            writeBytes(path, "link");
            fakewin::behaviour.links[path] = { IO_REPARSE_TAG_SYMLINK, fakewin::userSid(), aside };
        };
        CHECK(save(log) == IoResult { 5 });
        CHECK(readBytes(aside) == "A\r\n");
    }
}

TEST_CASE_FIXTURE(FakedLinks, "a log with a second name is refused where others may add files to its folder")
{
    struct Case
    {
        std::string name;
        DWORD names;
        std::wstring access; // the folder's, in SDDL
        bool refused;
    };
    const std::wstring user = fakewin::userSid();
    const std::wstring own = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    const Case cases[] = {
        { "one name, Users may add files", 1, own + L"(A;;0x2;;;BU)", false },
        { "two names, the user's own folder", 2, own, false },
        { "two names, Users may add files", 2, own + L"(A;;0x2;;;BU)", true },
        { "two names, Everyone may write", 2, own + L"(A;;GW;;;WD)", true },
        { "two names, another user may only read", 2, own + L"(A;;FR;;;" + kStranger + L")", false },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        writeBytes(log, "K\r\n");
        fakewin::behaviour.nameCounts[log] = c.names;
        fakewin::behaviour.accessLists[folder.path()] = c.access;
        CHECK(save(log) == IoResult { c.refused ? 5 : 0 });
        CHECK(readBytes(log) == (c.refused ? "K\r\n" : "K\r\n00:00:09\r\n"));
    }
}

TEST_CASE("a link's reparse data gives its target")
{
    struct Case
    {
        std::string name;
        std::string data;
        std::optional<std::wstring> target;
    };
    std::string truncated = fakewin::reparseData(IO_REPARSE_TAG_SYMLINK, L"C:\\x\\y.txt");
    truncated.resize(8 + 12 + 10); // into the substitute name
    std::string oddLength = fakewin::reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"C:\\x");
    oddLength[10] = 7; // the substitute name's length, in bytes
    const Case cases[] = {
        { "symbolic link to a drive's file", fakewin::reparseData(IO_REPARSE_TAG_SYMLINK, L"C:\\x\\y.txt"),
            L"C:\\x\\y.txt" },
        { "symbolic link to a share", fakewin::reparseData(IO_REPARSE_TAG_SYMLINK, L"\\\\server\\share\\y.txt"),
            L"\\\\server\\share\\y.txt" },
        { "relative symbolic link", fakewin::reparseData(IO_REPARSE_TAG_SYMLINK, L"..\\y.txt"), L"..\\y.txt" },
        { "junction to a drive's folder", fakewin::reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"D:\\data"), L"D:\\data" },
        { "junction to a volume", fakewin::reparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\\\?\\Volume{1234}\\"),
            L"\\\\?\\Volume{1234}\\" },
        { "cut short", truncated, std::nullopt },
        { "an odd length", oddLength, std::nullopt },
        { "no link's tag", fakewin::reparseData(IO_REPARSE_TAG_CLOUD_6, L"C:\\x"), std::nullopt },
        { "too short for its header", std::string(6, '\0'), std::nullopt },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::wstring target;
        const bool read = platform::win32::linkTarget(c.data, target);
        CHECK(read == c.target.has_value());
        if (c.target)
            CHECK(u16(target) == u16(*c.target));
    }
}

TEST_CASE("the user answers for their own files, and for the Administrators' while a member")
{
    const platform::win32::User member { L"S-1-5-21-1-2-3-1000", true };
    const platform::win32::User plain { L"S-1-5-21-1-2-3-1000", false };
    CHECK(platform::win32::ownedByUser(L"S-1-5-21-1-2-3-1000", plain));
    CHECK(!platform::win32::ownedByUser(L"S-1-5-21-1-2-3-1001", member));
    CHECK(platform::win32::ownedByUser(platform::win32::kAdministrators, member));
    CHECK(!platform::win32::ownedByUser(platform::win32::kAdministrators, plain));
    CHECK(!platform::win32::ownedByUser(L"S-1-5-18", member));
    CHECK(!platform::win32::ownedByUser(L"", platform::win32::User {}));
}

TEST_CASE("a folder is shared when its access list lets others than the user, its owner and the system add files")
{
    const platform::win32::User user { L"S-1-5-21-1-2-3-1000", false };
    const std::wstring owner = L"O:S-1-5-21-1-2-3-1002";
    struct Case
    {
        std::string name;
        std::wstring sddl;
        bool shared;
    };
    const Case cases[] = {
        { "a profile's folder", owner + L"D:P(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;FA;;;SY)(A;;FA;;;BA)", false },
        { "its owner adds files", owner + L"D:P(A;;FA;;;S-1-5-21-1-2-3-1002)", false },
        { "TrustedInstaller", owner + L"D:P(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)",
            false },
        { "Users add files", owner + L"D:P(A;;0x2;;;BU)", true },
        { "Authenticated Users write generically", owner + L"D:P(A;;GW;;;AU)", true },
        { "Everyone has all", owner + L"D:P(A;;GA;;;WD)", true },
        { "another user adds files", owner + L"D:P(A;;0x2;;;S-1-5-21-1-2-3-1005)", true },
        { "Users add folders only", owner + L"D:P(A;;0x4;;;BU)", false },
        { "Users read", owner + L"D:P(A;;FR;;;BU)", false },
        { "an entry only for new files", owner + L"D:P(A;OICIIO;FA;;;BU)", false },
        { "no access list at all", owner, true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const Descriptor descriptor(c.sddl);
        CHECK(platform::win32::othersMayAddFiles(descriptor.descriptor, user) == c.shared);
    }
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
    const std::string prefix
        = "\xe6\x9c\xac\xe6\xac\xa1\xe7\xba\xaa\xe5\xbd\x95\xe8\x80\x97\xe6\x97\xb6\xe5\x85\xb1\xef\xbc\x9a";
    CHECK(readBytes(log) == prefix + "00:00:01\r\n" + prefix + "\r\n");
}
