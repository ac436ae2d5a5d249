#pragma once

#include <cstdint>
#include <string>

#include "platform/colors.h"

namespace stopwatch {

// The stopwatch's variables; the program holds one, each test its own.
struct StopwatchState
{
    std::uint32_t StartTick = 0; // tick count at which the reading was zero, moved on by each pause
    std::uint32_t PauseTick = 0;
    std::int32_t Elapsed = 0;
    std::int32_t BlinkCount = 0; // Timer2 ticks, 0..255
    std::u16string SavedReading; // L1 at the last pause
};

// What the controller reads and sets on the window. The captions of B2 and B3 are its state.
class Surface
{
public:
    virtual ~Surface() = default;

    virtual std::uint32_t tickCount() = 0;
    virtual std::u16string b2Caption() = 0;
    virtual void setB2Caption(const std::u16string& caption) = 0;
    virtual std::u16string b3Caption() = 0;
    virtual void setB3Caption(const std::u16string& caption) = 0;
    virtual void setB1Enabled(bool enabled) = 0;
    virtual void setB2Enabled(bool enabled) = 0;
    virtual void setB3Enabled(bool enabled) = 0;
    virtual bool timer1Enabled() = 0;
    virtual void setTimer1Enabled(bool enabled) = 0;
    virtual void setTimer2Enabled(bool enabled) = 0;
    virtual std::u16string reading() = 0;
    virtual void setReading(const std::u16string& text) = 0;
    virtual void setReadingColor(TColor color) = 0;
    virtual void setTitle(const std::u16string& title) = 0;
};

inline constexpr char16_t kPause[] = u"暂停";
inline constexpr char16_t kContinue[] = u"继续";
inline constexpr char16_t kEnd[] = u"结束";
inline constexpr char16_t kClear[] = u"清零";
inline constexpr char16_t kTitle[] = u"高精度秒表";
inline constexpr char16_t kPausedTitle[] = u"高精度秒表 -- 暂停";
inline constexpr char16_t kZeroReading[] = u"00:00:00";

// Timer1: the reading recomputed from the tick count, never counted, so it cannot drift.
void clockTick(StopwatchState& state, Surface& surface);
// B1.
void run(StopwatchState& state, Surface& surface);
// B2: pause when its caption is exactly "暂停", continue otherwise.
void pauseOrContinue(StopwatchState& state, Surface& surface);
// B3: end when its caption is exactly "结束", clear otherwise.
void endOrClear(StopwatchState& state, Surface& surface);
// Timer2: the blink while paused.
void blink(StopwatchState& state, Surface& surface);

} // namespace stopwatch
