// Start to window mapped and close to exit, watched from outside through the X server, for the
// program, the bare Qt window and the bare window that first connects and selects as the program does,
// in turns, each started afresh. The program's login dialog is answered with Enter once it has the
// focus, as a user would, the key pressed through the server's XTEST extension as a keyboard presses
// it; the time before the dialog and the time from the key press on are kept apart, and the user's
// part between them is not counted. Each window is then closed with Alt+F4 through the window
// manager, and the time from its unmapping to the process's end is taken. Prints medians and each
// one's resident memory.
//
// usage: bench_window_startup ROUNDS PROGRAM BARE_WINDOW

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "bench/common/spawn.h"
#include "measure.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDialogTitle = "Database Login";
const std::string kWindowTitle = "Form1";

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

pid_t spawn(std::vector<std::string> args, bool quiet)
{
    const std::string program = args.at(0);
    return bench::spawn(program, std::move(args), quiet);
}

using bench::reap;

// XTEST's FakeInput request, sent through libxcb's generic request call (Debian's libxcb-xtest has no
// development package installed here).
xcb_extension_t g_xtest = { "XTEST", 0 };
constexpr uint8_t kFakeInput = 2;
constexpr uint32_t kReturnKeysym = 0xff0d;

struct FakeInputRequest
{
    uint8_t major;
    uint8_t minor;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceId;
};
static_assert(sizeof(FakeInputRequest) == 36);

class Watcher
{
public:
    Watcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "bench_window_startup: no X display\n");
            std::exit(1);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &g_xtest);
        m_returnKey = keycodeOf(kReturnKeysym);
        if (!xtest || !xtest->present || m_returnKey == 0) {
            std::fprintf(stderr, "bench_window_startup: the X server has no XTEST or no Return key\n");
            std::exit(1);
        }
        selectEvents(m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_flush(m_connection);
    }
    ~Watcher() { xcb_disconnect(m_connection); }

    struct Times
    {
        double beforeDialog = 0; // start to the dialog mapped (or, without a dialog, to the window)
        double afterOk = 0;      // Enter given to the window mapped
        double closeToExit = 0;  // the window unmapped after Alt+F4 to the process's end
        long residentKiB = 0;
    };

    // Starts the program and returns when its window is mapped; nothing on a time-out.
    std::optional<Times> run(const std::vector<std::string>& command, bool answersDialog)
    {
        drain();
        Times times;
        const Clock::time_point start = Clock::now();
        const pid_t pid = spawn(command, true);
        if (pid < 0)
            return std::nullopt;
        // A descriptor that turns readable at the process's end (glibc 2.36's header lacks extern "C").
        const int exited = int(syscall(SYS_pidfd_open, pid, 0));
        xcb_window_t dialog = XCB_NONE;
        xcb_window_t window = XCB_NONE;
        pid_t activator = -1;
        bool answered = false;
        Clock::time_point ok;
        bool mapped = false;
        Clock::time_point deadline = start + std::chrono::seconds(10);
        Clock::time_point answerFrom = deadline;
        while (!mapped && Clock::now() < deadline) {
            // Woken at answerFrom once; after it, the focus reaching the dialog is an event of its own.
            const bool waitForAnswer = !answered && Clock::now() < answerFrom;
            xcb_generic_event_t* event = nextEvent(waitForAnswer ? std::min(deadline, answerFrom) : deadline);
            const Clock::time_point now = Clock::now();
            std::optional<xcb_window_t> shown;
            switch (event ? event->response_type & 0x7f : 0) {
            case XCB_CREATE_NOTIFY: {
                const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
                selectEvents(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
                if (isViewable(window)) // mapped before the selection took hold
                    shown = window;
                break;
            }
            case XCB_MAP_NOTIFY:
                shown = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                break;
            default:
                break;
            }
            std::free(event);
            if (shown) {
                const std::string title = titleOf(*shown);
                if (answersDialog && dialog == XCB_NONE && title == kDialogTitle) {
                    times.beforeDialog = msBetween(start, now);
                    dialog = *shown;
                    // The window manager may keep the focus where the last start's key went, as a
                    // guard against focus stealing; the user would click into the dialog.
                    activator = spawn({ "xdotool", "windowactivate", std::to_string(dialog) }, true);
                    answerFrom = now + std::chrono::milliseconds(200); // the user reads the dialog
                } else if (title == kWindowTitle && (!answersDialog || answered)) {
                    if (answersDialog)
                        times.afterOk = msBetween(ok, now);
                    else
                        times.beforeDialog = msBetween(start, now);
                    window = *shown;
                    mapped = true;
                }
            }
            if (dialog != XCB_NONE && !answered && Clock::now() >= answerFrom && activeWindow() == dialog
                && inputFocus() == dialog) {
                ok = Clock::now();
                pressKey(m_returnKey);
                answered = true;
                // The part after OK takes milliseconds: a key that got lost is not waited for long.
                deadline = std::min(deadline, ok + std::chrono::seconds(3));
            }
        }
        std::optional<double> closeToExit;
        if (mapped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            times.residentKiB = bench::residentKiB(std::to_string(pid));
            closeToExit = closeWithAltF4(window, exited);
        } else {
            std::fprintf(stderr,
                "bench_window_startup: timed out; dialog %s, answered %s, active window %x, focus %x\n",
                dialog != XCB_NONE ? "mapped" : "not seen", answered ? "yes" : "no", activeWindow(), inputFocus());
        }
        kill(pid, SIGKILL); // a no-op after a clean end
        reap(pid);
        if (exited >= 0)
            close(exited);
        if (activator > 0)
            reap(activator);
        if (!closeToExit)
            return std::nullopt;
        times.closeToExit = *closeToExit;
        return times;
    }

    // A start whose window never came (a key lost on a loaded machine) is tried again, twice at most.
    std::optional<Times> runRetried(const std::vector<std::string>& command, bool answersDialog)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (auto times = run(command, answersDialog))
                return times;
            std::fprintf(stderr, "bench_window_startup: no window from %s, trying again\n", command[0].c_str());
        }
        return std::nullopt;
    }

private:
    // Alt+F4 to the focused window, as a user closes it; the time from its unmapping to the process's
    // end (exited is a pidfd), or nothing when it did not close or end within seconds.
    std::optional<double> closeWithAltF4(xcb_window_t window, int exited)
    {
        if (exited < 0)
            return std::nullopt;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        // The window manager may have left the focus elsewhere; ask it again every second.
        Clock::time_point activateAt = Clock::now();
        while (activeWindow() != window || inputFocus() != window) {
            if (Clock::now() >= deadline)
                return std::nullopt;
            if (Clock::now() >= activateAt) {
                reap(spawn({ "xdotool", "windowactivate", std::to_string(window) }, true));
                activateAt = Clock::now() + std::chrono::seconds(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drain();
        const pid_t typist = spawn({ "xdotool", "key", "--delay", "0", "alt+F4" }, true);
        std::optional<Clock::time_point> unmapped;
        std::optional<Clock::time_point> ended;
        while (!ended && Clock::now() < deadline) {
            xcb_flush(m_connection);
            if (!unmapped && unmappedIn(window))
                unmapped = Clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fds[] = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { exited, POLLIN, 0 } };
            if (poll(fds, 2, int(std::max<long long>(left, 0))) > 0 && (fds[1].revents & POLLIN)) {
                ended = Clock::now();
                // An unmapping still queued came before the end, no later than now.
                if (!unmapped && unmappedIn(window))
                    unmapped = ended;
            }
        }
        if (typist > 0)
            reap(typist);
        if (!ended || !unmapped) {
            std::fprintf(stderr, "bench_window_startup: after Alt+F4 the window %s and the process %s\n",
                unmapped ? "went" : "stayed", ended ? "ended" : "lived on");
            return std::nullopt;
        }
        return msBetween(*unmapped, *ended);
    }

    // Whether the events waiting tell of the window's unmapping or destruction; reads them all.
    bool unmappedIn(xcb_window_t window)
    {
        bool seen = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_UNMAP_NOTIFY)
                seen |= reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window;
            else if (type == XCB_DESTROY_NOTIFY)
                seen |= reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
            std::free(event);
        }
        return seen;
    }

    // A key pressed and released at once, to the window that has the focus.
    void pressKey(xcb_keycode_t key)
    {
        for (const uint8_t type : { XCB_KEY_PRESS, XCB_KEY_RELEASE }) {
            FakeInputRequest request {};
            request.type = type;
            request.detail = key;
            request.time = XCB_CURRENT_TIME;
            request.root = XCB_NONE;
            iovec parts[4] {};
            parts[2] = { &request, sizeof request };
            static const xcb_protocol_request_t info = { 2, &g_xtest, kFakeInput, 1 };
            xcb_send_request(m_connection, 0, parts + 2, &info);
        }
        xcb_flush(m_connection);
    }

    xcb_keycode_t keycodeOf(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const uint8_t first = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            const int perKey = reply->keysyms_per_keycode;
            for (int i = 0; i < count * perKey && found == 0; ++i)
                if (keysyms[i] == keysym)
                    found = static_cast<xcb_keycode_t>(first + i / perKey);
        }
        std::free(reply);
        return found;
    }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    void selectEvents(xcb_window_t window, uint32_t mask)
    {
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    bool isViewable(xcb_window_t window)
    {
        auto* reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    std::string titleOf(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_netWmName, m_utf8, 0, 256), nullptr);
        std::string title;
        if (reply)
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return title;
    }

    xcb_window_t activeWindow()
    {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, m_activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t window = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) == sizeof(xcb_window_t))
            window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return window;
    }

    xcb_window_t inputFocus()
    {
        auto* reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return window;
    }

    xcb_generic_event_t* nextEvent(Clock::time_point deadline)
    {
        for (;;) {
            xcb_flush(m_connection);
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                return event;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd fd { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            poll(&fd, 1, int(left));
        }
    }

    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netWmName = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_activeWindow = XCB_NONE;
    xcb_keycode_t m_returnKey = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM BARE_WINDOW\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    Watcher watcher;
    struct Kind
    {
        const char* name;
        std::vector<std::string> command;
        bool answersDialog;
        std::vector<double> beforeDialog, afterOk, closeToExit, residentKiB;
    };
    Kind kinds[] = {
        { "", { argv[2] }, true, {}, {}, {}, {} },
        { "bare_", { argv[3], "--idle" }, false, {}, {}, {}, {} },
        { "bare_odbc_", { argv[3], "--idle", "--odbc" }, false, {}, {}, {}, {} },
    };
    // One unmeasured start of each first: the first start after a build reads everything from disk.
    for (int round = -1; round < rounds; ++round) {
        for (Kind& kind : kinds) {
            const auto times = watcher.runRetried(kind.command, kind.answersDialog);
            if (!times) {
                std::fprintf(
                    stderr, "bench_window_startup: %s did not start and end, three times\n", kind.command[0].c_str());
                return 1;
            }
            if (round < 0)
                continue;
            kind.beforeDialog.push_back(times->beforeDialog);
            kind.afterOk.push_back(times->afterOk);
            kind.closeToExit.push_back(times->closeToExit);
            kind.residentKiB.push_back(double(times->residentKiB));
        }
    }
    std::printf("rounds=%d\n", rounds);
    for (const Kind& kind : kinds) {
        if (kind.answersDialog)
            std::printf("%sbefore_dialog_ms=%.1f\n%safter_ok_ms=%.1f\n", kind.name, median(kind.beforeDialog),
                kind.name, median(kind.afterOk));
        else
            std::printf("%sms=%.1f\n", kind.name, median(kind.beforeDialog));
        std::printf("%sclose_to_exit_ms=%.1f\n%srss_kib=%.0f\n", kind.name, median(kind.closeToExit), kind.name,
            median(kind.residentKiB));
    }
    return 0;
}
