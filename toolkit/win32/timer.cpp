#include <windows.h>

#include <map>

#include "platform/exceptions.h"
#include "toolkit/timer.h"
#include "toolkit/win32/native.h"

namespace toolkit::win32 {
namespace {

constexpr wchar_t kTimerClass[] = L"StopwatchTimers";

// Every timer ticks through one message-only window, with an id of its own. WM_TIMER is a message
// of the thread's queue, so modal loops (message boxes, the login dialog) deliver it as well.
struct TimerWindow
{
    HWND window = nullptr;
    std::map<UINT_PTR, Timer*> timers;
    UINT_PTR nextId = 1;
};

TimerWindow& timerWindow()
{
    static TimerWindow shared;
    return shared;
}

} // namespace

Timer::Timer(TTimer& timer)
    : m_timer(timer)
    , m_id(timerWindow().nextId++)
{
    TimerWindow& shared = timerWindow();
    if (!shared.window) {
        registerClass(kTimerClass, windowProcedure);
        shared.window = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance(), nullptr);
        if (!shared.window)
            throw Exception(u"Error creating window");
    }
    shared.timers[m_id] = this;
}

Timer::~Timer()
{
    stop();
    TimerWindow& shared = timerWindow();
    shared.timers.erase(m_id);
    if (shared.timers.empty()) {
        DestroyWindow(shared.window);
        shared.window = nullptr;
    }
}

void Timer::start(unsigned interval)
{
    // A new interval for a running id starts it anew: the first tick comes one interval from now.
    if (!SetTimer(timerWindow().window, m_id, interval, nullptr))
        throw Exception(u"Not enough timers available");
    m_running = true;
    m_interval = interval;
}

void Timer::stop()
{
    if (m_running)
        KillTimer(timerWindow().window, m_id);
    m_running = false;
}

void Timer::fire()
{
    SendMessageW(timerWindow().window, WM_TIMER, m_id, 0);
}

LRESULT CALLBACK Timer::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_TIMER)
        return DefWindowProcW(window, message, wParam, lParam);
    return guarded([wParam]() -> LRESULT {
        const TimerWindow& shared = timerWindow();
        const auto found = shared.timers.find(wParam);
        if (found != shared.timers.end() && found->second->m_running)
            found->second->m_timer.tick();
        return 0;
    });
}

Timer& timerOf(const backend::Timer& timer)
{
    return const_cast<Timer&>(static_cast<const Timer&>(timer));
}

} // namespace toolkit::win32

namespace toolkit::backend {

std::unique_ptr<Timer> createTimer(TTimer& timer)
{
    return std::make_unique<win32::Timer>(timer);
}

} // namespace toolkit::backend
