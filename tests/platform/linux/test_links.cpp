// The owner rule for links, with real users: every link on a path's way, in its folders as in its
// last name, is followed only when it belongs to the user the program runs as or to the owner of the
// folder that holds it. Another user who may write a folder on the way must not be able to aim the
// save at a file of the user's.
#include <doctest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux_test_support.h"
#include "platform/utf.h"

using namespace linuxtest;
using platform::IoResult;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// A keyring-like file whose last 128 bytes hold an end-of-file marker: a save that reached it would
// cut it there before adding its line.
const std::string kTargetBytes = std::string(600, 'k') + '\x1A' + std::string(40, 't');

struct Saved
{
    IoResult result;
    int contentOpens = 0;
};

// A save as uid (root stays root) in a child, with the opens it made; realUser, when given, is the
// child's real user, uid its effective one.
Saved saveAs(uid_t uid, const std::string& path, std::optional<uid_t> realUser = std::nullopt)
{
    const ChildRun run = inChild([&] {
        if (realUser) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0
                || ::setresuid(*realUser, uid, uid) != 0)
                throw std::runtime_error("cannot become user " + std::to_string(uid));
        } else if (uid != kRoot) {
            becomeUser(uid);
        }
        OpenSpy spy;
        const SaveOutcome outcome = save(path, u"00:00:07");
        return std::vector<std::string> { std::to_string(outcome.result.code), std::to_string(OpenSpy::contentOpens) };
    });
    REQUIRE_MESSAGE(run.ran, run.reason);
    return { { std::stoi(run.fields.at(0)) }, std::stoi(run.fields.at(1)) };
}

void makeLink(uid_t owner, const std::string& text, const std::string& at)
{
    REQUIRE(runAs(owner, { "ln", "-s", text, at }) == 0);
    struct stat status
    {
    };
    REQUIRE(::lstat(at.c_str(), &status) == 0);
    REQUIRE(status.st_uid == owner);
}

} // namespace

TEST_CASE("a link in the log's name is followed only when it is the user's or its folder owner's")
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        // Link i lives in a folder of its own (the first is the program's) owned by folderOwners[i],
        // made by linkOwners[i], and leads to link i + 1 by a relative path; the last to the target.
        std::vector<uid_t> linkOwners;
        std::vector<uid_t> folderOwners;
        uid_t saver;
        bool targetExists;
        int code; // 0: followed
    };
    const Case cases[] = {
        { "planted by another user, saved by root", { kNobody }, { kRoot }, kRoot, true, 5 },
        { "planted by another user, saved by the folder's owner", { kNobody }, { kOther }, kOther, true, 5 },
        { "own link", { kRoot }, { kRoot }, kRoot, true, 0 },
        { "own link in another user's folder", { kOther }, { kRoot }, kOther, true, 0 },
        { "the folder owner's link", { kOther }, { kOther }, kRoot, true, 0 },
        { "the folder owner's link, saved by a third user", { kOther }, { kOther }, kNobody, true, 0 },
        { "own link to a planted one", { kRoot, kNobody }, { kRoot, kRoot }, kRoot, true, 5 },
        { "planted link behind two good ones", { kRoot, kOther, kNobody }, { kRoot, kOther, kOther }, kRoot, true, 5 },
        // The owner that counts is that of the folder holding each link, not the program's folder's.
        { "own link to the link of another folder's owner", { kRoot, kNobody }, { kRoot, kNobody }, kRoot, true, 0 },
        { "planted link to nothing", { kNobody }, { kRoot }, kRoot, false, 5 },
        // A create never goes through a link: one to nothing stays refused.
        { "own link to nothing", { kRoot }, { kRoot }, kRoot, false, 2 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        const std::string target = folder.native(u"keyring.gpg");
        if (c.targetExists) {
            writeBytes(target, kTargetBytes);
            // The saver may write it: only the rule can keep the save away.
            chownPath(target, c.saver, 0644);
        }
        std::vector<std::string> links;
        for (std::size_t i = 0; i < c.linkOwners.size(); ++i) {
            // Anyone may write these folders, and none is sticky: the kernel itself follows every link.
            const std::string linkFolder = folder.native(u"f" + platform::toUtf16(std::to_string(i)));
            std::filesystem::create_directory(linkFolder);
            chownPath(linkFolder, c.folderOwners[i], 0777);
            links.push_back(linkFolder + "/" + (i == 0 ? kLogNameUtf8 : std::string("hop")));
        }
        for (std::size_t i = 0; i < links.size(); ++i)
            makeLink(
                c.linkOwners[i], i + 1 < links.size() ? "../f" + std::to_string(i + 1) + "/hop" : target, links[i]);

        const Saved saved = saveAs(c.saver, links.front());
        CHECK(saved.result.code == c.code);
        if (c.code == 0) {
            CHECK(readBytes(target) == std::string(600, 'k') + "00:00:07\r\n");
        } else {
            CHECK(saved.contentOpens == 0);
            if (c.targetExists)
                CHECK(readBytes(target) == kTargetBytes);
            else
                CHECK(!std::filesystem::exists(target));
        }
        for (const std::string& link : links)
            CHECK(std::filesystem::is_symlink(link));
    }
}

// The user the program runs as, for the rule, is the one the kernel checks modes against.
TEST_CASE("the link's owner is compared with the effective user, not the real one")
{
    REQUIRE_ROOT();
    for (const bool effectiveOwns : { true, false }) {
        CAPTURE(effectiveOwns);
        SharedFolder folder;
        const std::string program = folder.native(u"program");
        std::filesystem::create_directory(program);
        chownPath(program, kRoot, 0777);
        const std::string target = folder.native(u"target.txt");
        writeBytes(target, "A\r\n");
        chownPath(target, kOther, 0666);
        const std::string log = program + "/" + kLogNameUtf8;
        makeLink(kOther, target, log);
        const Saved saved = effectiveOwns ? saveAs(kOther, log, kNobody) : saveAs(kNobody, log, kOther);
        CHECK(saved.result.code == (effectiveOwns ? 0 : 5));
        CHECK(readBytes(target) == (effectiveOwns ? "A\r\n00:00:07\r\n" : "A\r\n"));
    }
}

TEST_CASE("a link among the path's folders is followed only when it is the user's or its folder owner's")
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        uid_t linkOwner;
        uid_t folderOwner; // of the folder that holds the link
        uid_t saver;
        int code;
    };
    const Case cases[] = {
        { "the user's own", kOther, kRoot, kOther, 0 },
        { "the folder owner's", kRoot, kRoot, kOther, 0 },
        { "another user's, in the user's folder", kNobody, kOther, kOther, 5 },
        { "another user's, saved by root", kNobody, kRoot, kRoot, 5 },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        // program/data -> ../real, real/记录.txt the log.
        const std::string program = folder.native(u"program");
        const std::string real = folder.native(u"real");
        std::filesystem::create_directory(program);
        std::filesystem::create_directory(real);
        chownPath(program, c.folderOwner, 0777);
        chownPath(real, c.saver, 0755);
        const std::string log = real + "/" + kLogNameUtf8;
        writeBytes(log, "A\r\n");
        chownPath(log, c.saver, 0644);
        makeLink(c.linkOwner, "../real", program + "/data");

        const Saved saved = saveAs(c.saver, program + "/data/" + kLogNameUtf8);
        CHECK(saved.result.code == c.code);
        CHECK(readBytes(log) == (c.code == 0 ? "A\r\n00:00:07\r\n" : "A\r\n"));
        if (c.code != 0)
            CHECK(saved.contentOpens == 0);
    }
}

// A link the user owns, 记录.txt -> sub/secret.txt, in a program folder a group may write: a member
// renames sub away and puts their own link in its place, aimed at the user's private folder.
TEST_CASE("a folder of a good link's text, swapped for another user's link, is not followed")
{
    REQUIRE_ROOT();
    const uid_t victim = kOther;
    const uid_t member = kThird;
    const gid_t group = 3000;
    SharedFolder folder;
    const std::string program = folder.native(u"program");
    const std::string home = folder.native(u"home");
    std::filesystem::create_directory(program);
    std::filesystem::create_directory(home);
    REQUIRE(::chown(program.c_str(), victim, group) == 0);
    REQUIRE(::chmod(program.c_str(), 0770) == 0);
    chownPath(home, victim, 0700);
    const std::string secret = home + "/secret.txt";
    writeBytes(secret, kTargetBytes);
    chownPath(secret, victim, 0600);
    const std::string sub = program + "/sub";
    std::filesystem::create_directory(sub);
    chownPath(sub, victim, 0755);
    writeBytes(sub + "/secret.txt", "A\r\n");
    chownPath(sub + "/secret.txt", victim, 0644);
    const std::string log = program + "/" + kLogNameUtf8;
    makeLink(victim, "sub/secret.txt", log);

    // The user's own link, through the user's own folder: followed.
    REQUIRE(saveAs(victim, log).result == IoResult {});
    REQUIRE(readBytes(sub + "/secret.txt") == "A\r\n00:00:07\r\n");

    // What the group member may do.
    REQUIRE(runAs(member, { "mv", sub, program + "/sub.old" }, { group }) == 0);
    REQUIRE(runAs(member, { "ln", "-s", home, sub }, { group }) == 0);
    // The kernel would now take the user's path to the private file.
    const ChildRun kernel = inChild([&] {
        becomeUser(victim);
        struct stat reached
        {
        };
        struct stat aimed
        {
        };
        const int fd = ::open(log.c_str(), O_RDONLY);
        const bool same = fd >= 0 && ::fstat(fd, &reached) == 0 && ::stat(secret.c_str(), &aimed) == 0
            && reached.st_ino == aimed.st_ino;
        return std::vector<std::string> { same ? "reached" : "not reached" };
    });
    REQUIRE_MESSAGE(kernel.ran, kernel.reason);
    REQUIRE(kernel.fields.at(0) == "reached");

    const Saved saved = saveAs(victim, log);
    CHECK(saved.result == IoResult { platform::kAccessDenied });
    CHECK(saved.contentOpens == 0);
    CHECK(readBytes(secret) == kTargetBytes);
    CHECK(readBytes(program + "/sub.old/secret.txt") == "A\r\n00:00:07\r\n");
}

// An open of a device may act on it, and one of a FIFO wait for a writer: the user's own link to one
// is refused before anything is opened.
TEST_CASE("the user's own link to a device or a FIFO is refused without opening it")
{
    struct Case
    {
        std::string name;
        std::string target; // empty: a FIFO of the test's
        bool throughTwoLinks;
    };
    const Case cases[] = {
        { "/dev/null", "/dev/null", false },
        { "/dev/zero", "/dev/zero", false },
        { "/dev/zero through two links", "/dev/zero", true },
        { "FIFO", "", false },
        { "FIFO through two links", "", true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder folder;
        std::string target = c.target;
        int fifo = -1;
        int watch = -1;
        if (target.empty()) {
            target = folder.native(u"pipe");
            REQUIRE(::mkfifo(target.c_str(), 0666) == 0);
            // Both ends held here, so that no open of it can wait and the test never hangs.
            fifo = ::open(target.c_str(), O_RDWR | O_NONBLOCK);
            REQUIRE(fifo >= 0);
            watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            REQUIRE(watch >= 0);
            REQUIRE(::inotify_add_watch(watch, target.c_str(), IN_OPEN | IN_MODIFY | IN_ACCESS) >= 0);
        }
        const std::string log = folder.native(kLogName);
        if (c.throughTwoLinks) {
            std::filesystem::create_symlink(target, folder.native(u"hop"));
            std::filesystem::create_symlink("hop", log);
        } else {
            std::filesystem::create_symlink(target, log);
        }
        OpenSpy spy;
        CHECK(save(log).result == IoResult { platform::kAccessDenied });
        CHECK(OpenSpy::contentOpens == 0);
        if (fifo >= 0) {
            char events[4096];
            CHECK(::read(watch, events, sizeof events) == -1); // no open, no read, no write
            char byte;
            CHECK(::read(fifo, &byte, 1) == -1);
            ::close(watch);
            ::close(fifo);
        }
    }
}
