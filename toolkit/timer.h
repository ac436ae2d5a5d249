#pragma once

#include <memory>

#include "toolkit/component.h"

namespace toolkit::backend {
class Timer;
}

// Ticks on the window's thread every Interval ms while Enabled, Interval and OnTimer are all set,
// also inside modal loops. The first tick comes one interval after it starts. As the system's timers,
// it never ticks faster than every kMinimumInterval ms.
class TTimer : public TComponent
{
public:
    // The system timer's floor (USER_TIMER_MINIMUM): a shorter Interval runs at this one.
    static constexpr unsigned kMinimumInterval = 10;

    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    // Setting the value it has changes nothing, so a running timer keeps its rhythm.
    void setEnabled(bool enabled);
    unsigned Interval() const { return m_interval; }
    void setInterval(unsigned interval);
    const TNotifyEvent& OnTimer() const { return m_onTimer; }
    void setOnTimer(TNotifyEvent handler);
    // Whether it ticks: Enabled, a non-zero Interval and an OnTimer.
    bool running() const;
    // One tick of the native timer: OnTimer, at the dispatch edge.
    void tick();

    void setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context) override;

    toolkit::backend::Timer& native() const { return *m_native; }

protected:
    const char16_t* className() const override { return u"TTimer"; }

private:
    void updateTimer();

    std::unique_ptr<toolkit::backend::Timer> m_native;
    bool m_enabled = true;
    unsigned m_interval = 1000;
    TNotifyEvent m_onTimer;
};
