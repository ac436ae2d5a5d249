// The setting file on Linux: where it lies, and whether a password in it is the user's alone, with
// real users. The rules for links are the log's (test_links.cpp); the folders from the real file's
// own up to the home may be written by no one else.
#include <doctest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux_test_support.h"
#include "platform/settings.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "support/environment_change.h"

using namespace linuxtest;
using testsupport::writeBytes;

namespace {

const std::string kSetting = "[database]\nConnectionString=\"Data Source=d;Password=p\"\n";

struct Read
{
    std::string problem;
    std::string value;
    bool ownerOnly = false;
    std::string exposure;
};

// The setting at path as read by a process of real user realUser and effective user effectiveUser,
// whose home is home.
Read readAs(uid_t realUser, uid_t effectiveUser, const std::string& path, const std::string& home)
{
    const ChildRun run = inChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(effectiveUser, effectiveUser, effectiveUser) != 0
            || ::setresuid(realUser, effectiveUser, effectiveUser) != 0)
            throw std::runtime_error("cannot become user " + std::to_string(effectiveUser));
        ::setenv("HOME", home.c_str(), 1);
        const platform::IniValue read
            = platform::readIniValue(platform::toUtf16(path), u"database", u"ConnectionString");
        return std::vector<std::string> { platform::toUtf8(read.problem), platform::toUtf8(read.value.value_or(u"")),
            read.ownerOnly ? "1" : "0", platform::toUtf8(read.exposure) };
    });
    REQUIRE_MESSAGE(run.ran, run.reason);
    return { run.fields.at(0), run.fields.at(1), run.fields.at(2) == "1", run.fields.at(3) };
}

} // namespace

TEST_CASE("the setting folder is XDG_CONFIG_HOME when absolute, else ~/.config")
{
    EnvironmentChange environment;
    environment.set("HOME", "/home/someone");
    environment.set("XDG_CONFIG_HOME", "/elsewhere/config");
    CHECK(platform::userConfigFolder() == u"/elsewhere/config");
    environment.set("XDG_CONFIG_HOME", "relative/config");
    CHECK(platform::userConfigFolder() == u"/home/someone/.config");
    environment.set("XDG_CONFIG_HOME", "");
    CHECK(platform::userConfigFolder() == u"/home/someone/.config");
    environment.set("XDG_CONFIG_HOME", nullptr);
    CHECK(platform::userConfigFolder() == u"/home/someone/.config");
}

TEST_CASE("a folder or a FIFO by the setting's name is no setting file, and the FIFO is not opened")
{
    for (const bool fifo : { false, true }) {
        CAPTURE(fifo);
        SharedFolder folder;
        const std::string path = folder.native(u"stopwatch.ini");
        // A FIFO with no writer would hold a plain open for good.
        REQUIRE((fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700)) == 0);
        OpenSpy spy;
        const platform::IniValue read
            = platform::readIniValue(platform::toUtf16(path), u"database", u"ConnectionString");
        CHECK(read.fileExists);
        CHECK(read.problem
            == u"The setting file " + platform::toUtf16(path) + u" cannot be read: it is not a regular file");
        CHECK(!read.value);
        CHECK(OpenSpy::contentOpens == 0);
    }
}

TEST_CASE("only the owner's permissions keep a password the user's")
{
    struct Case
    {
        std::string name;
        mode_t mode;
        bool ownerOnly;
    };
    const Case cases[] = {
        { "0600", 0600, true },
        { "0400", 0400, true },
        { "0700", 0700, true },
        { "0640", 0640, false },
        { "0604", 0604, false },
        { "0620 (group may write)", 0620, false },
        { "0601 (others may run)", 0601, false },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder home;
        const std::string path = home.native(u"stopwatch.ini");
        writeBytes(path, kSetting);
        ::chmod(path.c_str(), c.mode);
        EnvironmentChange environment;
        environment.set("HOME", home.path().string());
        const platform::IniValue read
            = platform::readIniValue(platform::toUtf16(path), u"database", u"ConnectionString");
        CHECK(read.problem == u"");
        CHECK(read.value == u"Data Source=d;Password=p");
        CHECK(read.ownerOnly == c.ownerOnly);
        CHECK(read.exposure
            == (c.ownerOnly ? std::u16string()
                            : u"its permissions are " + platform::toUtf16(c.name).substr(0, 4)
                        + u", readable by others than its owner (chmod 600 it to trust it with a password)"));
    }
}

// Root can hand files to anyone and read as anyone.
TEST_CASE("the file and its folder must belong to the effective user")
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        uid_t fileOwner;
        uid_t folderOwner;
        uid_t realUser; // of the reader
        uid_t effectiveUser;
        mode_t mode;
        const char* exposure; // empty: owner-only
    };
    const Case cases[] = {
        { "root's own", kRoot, kRoot, kRoot, kRoot, 0600, "" },
        { "file of another user", kOther, kRoot, kRoot, kRoot, 0600, "it belongs to user 1001, not to you" },
        { "folder of another user", kRoot, kOther, kRoot, kRoot, 0600, "its folder belongs to user 1001, not to you" },
        { "both of another user, the file named first", kNobody, kOther, kRoot, kRoot, 0600,
            "it belongs to user 65534, not to you" },
        { "ownership before permissions", kRoot, kOther, kRoot, kRoot, 0644,
            "its folder belongs to user 1001, not to you" },
        { "a user's own, read by that user", kNobody, kNobody, kNobody, kNobody, 0600, "" },
        { "root's file, read by a user", kRoot, kNobody, kNobody, kNobody, 0644, "it belongs to user 0, not to you" },
        { "root's folder, read by a user", kNobody, kRoot, kNobody, kNobody, 0600,
            "its folder belongs to user 0, not to you" },
        // The effective user is the one file modes are checked against: it is "you".
        { "the effective user's, real user another", kNobody, kNobody, kOther, kNobody, 0600, "" },
        { "the real user's, effective user another", kOther, kNobody, kOther, kNobody, 0644,
            "it belongs to user 1001, not to you" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder home;
        const std::string folder = home.native(u"stopwatch");
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/stopwatch.ini";
        writeBytes(path, kSetting);
        chownPath(folder, c.folderOwner, 0755);
        chownPath(path, c.fileOwner, c.mode);
        chownPath(home.path(), c.effectiveUser, 0755);
        const Read read = readAs(c.realUser, c.effectiveUser, path, home.path());
        CHECK(read.problem == "");
        CHECK(read.value == "Data Source=d;Password=p");
        CHECK(read.exposure == c.exposure);
        CHECK(read.ownerOnly == (std::string(c.exposure).empty()));
    }
}

// Whoever may write a folder between the file and the home could put another folder, and so another
// file, in the path; above the home that is the home's own business.
TEST_CASE("no folder from the file's own up to the home may be written by others")
{
    REQUIRE_ROOT();
    const uid_t user = kOther;
    struct Case
    {
        std::string name;
        // The layout: base / home / .config / stopwatch / stopwatch.ini, each folder the user's, 0755
        // but for what the case changes.
        const char* changed; // a folder under base: "home", "home/.config", ...
        mode_t mode;
        uid_t owner;
        bool outsideHome;     // HOME names another folder: every folder up to the root counts
        const char* exposure; // after the folder's path, or empty: owner-only
    };
    const Case cases[] = {
        { "all the user's", "home/.config", 0755, user, false, "" },
        { "the file's own folder, the user's, that anyone may write", "home/.config/stopwatch", 0777, user, false,
            " may be written by others than its owner (permissions 0777; chmod go-w it to trust the file with a password)" },
        { "a folder above that its group may write", "home/.config", 0775, user, false,
            " may be written by others than its owner (permissions 0775; chmod go-w it to trust the file with a password)" },
        { "the home itself that its group may write", "home", 0770, user, false,
            " may be written by others than its owner (permissions 0770; chmod go-w it to trust the file with a password)" },
        { "a folder above that another user owns", "home/.config", 0755, kThird, false,
            " above it belongs to user 1002, not to you" },
        { "a folder above that root owns", "home/.config", 0755, kRoot, false, "" },
        { "a folder above the home that others may write", "", 0777, kRoot, false, "" },
        { "outside the home, a folder that others may write", "", 0777, kRoot, true,
            " may be written by others than its owner (permissions 0777; chmod go-w it to trust the file with a password)" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder base;
        const std::filesystem::path home = base.path() / "home";
        const std::filesystem::path folder = home / ".config" / "stopwatch";
        std::filesystem::create_directories(folder);
        for (const std::filesystem::path& f : { home, home / ".config", folder })
            chownPath(f, user, 0755);
        const std::string path = (folder / "stopwatch.ini").string();
        writeBytes(path, kSetting);
        chownPath(path, user, 0600);
        const std::filesystem::path changed = base.path() / c.changed;
        chownPath(changed, c.owner, c.mode);
        const std::string otherHome = base.native(u"elsewhere");
        std::filesystem::create_directory(otherHome);
        const Read read = readAs(user, user, path, c.outsideHome ? otherHome : home.string());
        CHECK(read.problem == "");
        CHECK(read.value == "Data Source=d;Password=p");
        const std::string named = std::filesystem::canonical(changed).string();
        CHECK(read.exposure == (std::string(c.exposure).empty() ? "" : "the folder " + named + c.exposure));
        CHECK(read.ownerOnly == std::string(c.exposure).empty());
    }
}

TEST_CASE(
    "a setting reached through a link is judged by the real file's folder, and only the rule's links are followed")
{
    REQUIRE_ROOT();
    const uid_t user = kOther;
    struct Case
    {
        std::string name;
        uid_t linkOwner;
        mode_t realFolderMode;
        const char* outcome; // "owner-only", "exposed" (the real folder named), "refused"
    };
    const Case cases[] = {
        { "the user's link to a private folder", user, 0700, "owner-only" },
        { "the user's link to a folder anyone may write", user, 0777, "exposed" },
        { "another user's link in the user's folder that a group may write", kThird, 0700, "refused" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        SharedFolder base;
        const std::filesystem::path home = base.path() / "home";
        const std::filesystem::path config = home / "config";
        const std::filesystem::path real = home / "real";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(real);
        chownPath(home, user, 0755);
        // A folder of the user's that a group (of which the link's owner may be a member) may write.
        chownPath(config, user, 0775);
        chownPath(real, user, c.realFolderMode);
        const std::string file = (real / "stopwatch.ini").string();
        writeBytes(file, kSetting);
        chownPath(file, user, 0600);
        const std::string link = (config / "stopwatch.ini").string();
        // The link's owner in the user's group, which may write config.
        REQUIRE(runAs(c.linkOwner, { "ln", "-s", file, link }, { user }) == 0);

        const Read read = readAs(user, user, link, home.string());
        const std::string outcome = c.outcome;
        if (outcome == "refused") {
            CHECK(read.problem
                == "The setting file " + link + " cannot be read: it is reached through the link " + link
                    + " of user 1002, which is neither yours nor its folder owner's");
            CHECK(read.value == "");
        } else {
            CHECK(read.problem == "");
            CHECK(read.value == "Data Source=d;Password=p");
            // The link's own folder may be written by a group: what counts is the real file's folder.
            CHECK(read.exposure
                == (outcome == "owner-only" ? ""
                                            : "the folder " + real.string()
                            + " may be written by others than its owner (permissions 0777; chmod go-w it to trust the file with a password)"));
        }
        CHECK(read.ownerOnly == (outcome == "owner-only"));
    }
}
