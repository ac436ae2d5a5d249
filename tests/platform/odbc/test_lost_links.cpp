// Lost and silent links through the real driver manager: a driver of the tests' own
// (fake_driver.cpp) that fails with any diagnostics and holds a statement until told, and a server
// that takes connections and never answers.
#include <doctest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/odbc.h"
#include "platform/utf.h"
#include "support/doctest_text.h"
#include "support/failure.h"
#include "support/held_server.h"
#include "support/temp_folder.h"
#include "support/wait.h"

using platform::odbc::Connection;

namespace {

using namespace std::chrono_literals;

// The data sources, written before the first call into the driver manager: "fake" on the tests'
// driver, "silent" on MariaDB's driver at a socket that accepts and never says a word, "sw" on SQLite.
struct Sources
{
    TempFolder folder;
    int silent = -1;

    Sources()
    {
        silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        REQUIRE(silent >= 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        REQUIRE(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        REQUIRE(listen(silent, 8) == 0);
        REQUIRE(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        writeFile(folder.file("odbc.ini"),
            "[fake]\nDriver=" STOPWATCH_FAKE_DRIVER "\n"
            "[silent]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort="
                + std::to_string(ntohs(address.sin_port)) + "\nDatabase=x\n"
                + "[sw]\nDriver=SQLite3\nDatabase=" + folder.file("ranklist.db") + "\n");
        setenv("ODBCINI", folder.file("odbc.ini").c_str(), 1);
    }

    // The server lets go: closing the listener resets the links it holds.
    void closeSilent()
    {
        close(silent);
        silent = -1;
    }
};

Sources& sources()
{
    static Sources s;
    return s;
}

// The fake driver's controls, in the copy the driver manager loaded. Held open, so the library stays
// loaded when the driver manager lets go of it at a disconnect.
struct FakeDriver
{
    void* library = nullptr;
    void (*release)() = nullptr;
    int (*blocked)() = nullptr;
    void (*setDisconnectDelay)(int) = nullptr;
    const char* (*events)() = nullptr;

    std::string eventLog() const { return events(); }
};

const FakeDriver& fakeDriver()
{
    static const FakeDriver driver = [] {
        Connection loader;
        loader.connect(u"fake", u"", u"");
        FakeDriver d;
        d.library = dlopen(STOPWATCH_FAKE_DRIVER, RTLD_NOW | RTLD_NOLOAD);
        REQUIRE(d.library != nullptr);
        d.release = reinterpret_cast<void (*)()>(dlsym(d.library, "fakeDriverRelease"));
        d.blocked = reinterpret_cast<int (*)()>(dlsym(d.library, "fakeDriverBlocked"));
        d.setDisconnectDelay = reinterpret_cast<void (*)(int)>(dlsym(d.library, "fakeDriverSetDisconnectDelay"));
        d.events = reinterpret_cast<const char* (*)()>(dlsym(d.library, "fakeDriverEvents"));
        REQUIRE((d.release && d.blocked && d.setDisconnectDelay && d.events));
        return d;
    }();
    return driver;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

const std::u16string kNotOpen = u"The connection to the data source is not open";

} // namespace

// The link is lost when any record of the failure has a SQLSTATE of class 08, or says so in the words
// of MariaDB's driver; the connection then closes itself. Any other failure leaves it open.
TEST_CASE("a failed statement closes the connection when, and only when, it found the link lost")
{
    sources();
    fakeDriver();
    struct Case
    {
        const char* diagnostics;
        std::u16string message;
        bool linkLost;
    };
    const Case cases[] = {
        { "08001:[fake]cannot connect", u"[fake]cannot connect", true },
        { "08003:[fake]not open", u"[fake]not open", true },
        { "08004:[fake]refused", u"[fake]refused", true },
        { "08007:[fake]lost in a transaction", u"[fake]lost in a transaction", true },
        { "08S01:[fake]link failure", u"[fake]link failure", true },
        // A dropped link may come without any text: the layer words it.
        { "08S01:", u"The connection to the data source fake was lost", true },
        { "HY000:[fake]first|08S01:[fake]second", u"[fake]first\n[fake]second", true },
        { "HY000:[ma]Lost connection to server during query", u"[ma]Lost connection to server during query", true },
        { "HY000:[ma]Server has gone away", u"[ma]Server has gone away", true },
        { "HY000:[fake]no such table", u"[fake]no such table", false },
        { "42000:[fake]syntax", u"[fake]syntax", false },
        // Class 08 is the first two characters, not any two.
        { "S0801:[fake]not 08", u"[fake]not 08", false },
        // A failure without any text still says that it failed.
        { "HY000:", u"The statement failed", false },
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.diagnostics));
        Connection connection;
        connection.connect(u"fake", u"", u"");
        CHECK(failure<EOleException>([&] { connection.execute(u"fail " + platform::toUtf16(c.diagnostics)); })
            == c.message);
        CHECK(connection.connected() == !c.linkLost);
        if (c.linkLost)
            CHECK(failure<EDatabaseError>([&] { connection.query(u"select"); }) == kNotOpen);
        else
            CHECK(connection.query(u"select").cell(0, 0) == u"1");
    }
}

TEST_CASE("a statement left to the driver gives its link back once the driver returns, not before")
{
    sources();
    const FakeDriver& driver = fakeDriver();
    const int threads = held::threadCount();
    Connection connection;
    connection.connect(u"fake", u"", u"");
    const std::string before = driver.eventLog();
    const std::vector<std::string> earlier = lines(before);
    // The link's number: the driver's last connect.
    const std::string lost = earlier.back().substr(std::string("connect ").size());
    // The disconnect of the link left behind takes a while: the connection must wait for all of it.
    driver.setDisconnectDelay(300);

    const auto started = std::chrono::steady_clock::now();
    CHECK(failure<EOleException>([&] { connection.execute(u"block", 1); })
        == u"The data source fake did not answer within 1 second; the statement may still take effect when it does");
    CHECK(std::chrono::steady_clock::now() - started < 3s);
    CHECK_FALSE(connection.connected());
    CHECK(driver.blocked() == 1);
    CHECK(held::threadCount() == threads + 1);
    CHECK(failure<EDatabaseError>([&] { connection.connect(u"fake", u"", u""); })
        == u"The data source fake has still not answered an earlier request");

    driver.release();
    // Until the link has gone, every attempt is refused; the first that is not finds it gone.
    std::u16string refused;
    const bool connected = waitUntil(
        [&] {
            refused = failure<EDatabaseError>([&] { connection.connect(u"fake", u"", u""); });
            return refused == u"no failure";
        },
        10s);
    REQUIRE_MESSAGE(connected, platform::toUtf8(refused));
    // Since the call: the statement, the lost link's disconnect, and only then the new link.
    const std::vector<std::string> events = lines(driver.eventLog().substr(before.size()));
    const auto at
        = [&](const std::string& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    const std::ptrdiff_t reconnected = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("connect ", 0) == 0;
    }) - events.begin();
    CHECK(at("execute " + lost + " block") == 0);
    CHECK(at("disconnect " + lost) < reconnected);
    CHECK(reconnected < std::ssize(events));
    CHECK(waitUntil([&] { return held::threadCount() == threads; }, 5s));
    driver.setDisconnectDelay(0);
    CHECK(connection.query(u"select").cell(0, 0) == u"1");
}

TEST_CASE("a login to a silent server gives up within its bound and holds one attempt per connection")
{
    Sources& s = sources();
    const int threads = held::threadCount();
    const int sockets = held::socketCount();
    Connection connection;
    const auto started = std::chrono::steady_clock::now();
    CHECK(failure<EDatabaseError>([&] { connection.connect(u"silent", u"root", u"pw", 2); })
        == u"The data source silent did not answer within 2 seconds");
    const auto waited = std::chrono::steady_clock::now() - started;
    // It waited for the answer, and no longer than the timeout allows.
    CHECK(waited >= 1900ms);
    CHECK(waited < 4s);
    CHECK_FALSE(connection.connected());
    // The attempt goes on waiting on a thread of its own, with its socket.
    CHECK(held::threadCount() == threads + 1);
    CHECK(held::socketCount() == sockets + 1);

    // Meanwhile every attempt of this connection fails at once, even to another data source, and
    // starts no thread of its own.
    for (int i = 0; i < 3; ++i) {
        const auto again = std::chrono::steady_clock::now();
        CHECK(failure<EDatabaseError>([&] { connection.connect(u"sw", u"", u""); })
            == u"The data source silent has still not answered an earlier request");
        CHECK(std::chrono::steady_clock::now() - again < 500ms);
        CHECK(held::threadCount() == threads + 1);
    }
    // The bound is per connection: another one waits, and leaves its own attempt behind.
    Connection another;
    CHECK(failure<EDatabaseError>([&] { another.connect(u"silent", u"root", u"pw", 1); })
        == u"The data source silent did not answer within 1 second");
    CHECK(held::threadCount() == threads + 2);

    // Both attempts come back from the driver, their threads end and their sockets close, and the
    // connection works again.
    s.closeSilent();
    CHECK(waitUntil([&] { return held::threadCount() == threads; }, 5s));
    CHECK(held::socketCount() == sockets - 1);
    connection.connect(u"sw", u"", u"");
    CHECK(connection.query(u"select 1 as one").columnNames() == std::vector<std::u16string> { u"one" });
}
