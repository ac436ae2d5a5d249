#include "stopwatch/controller.h"

#include "stopwatch/reading.h"

namespace stopwatch {

void clockTick(StopwatchState& state, Surface& surface)
{
    // Modulo 2^32 and read back as signed, so a run across the tick count's wrap reads right.
    state.Elapsed = static_cast<std::int32_t>(surface.tickCount() - state.StartTick);
    surface.setReading(FormatReading(state.Elapsed));
}

void run(StopwatchState& state, Surface& surface)
{
    state.StartTick = surface.tickCount();
    surface.setTimer1Enabled(true);
    surface.setB1Enabled(false);
    surface.setB2Enabled(true);
    surface.setB3Enabled(true);
    surface.setB3Caption(kEnd);
    surface.setB2Caption(kPause);
    surface.setReadingColor(clBlue);
}

void pauseOrContinue(StopwatchState& state, Surface& surface)
{
    if (surface.b2Caption() == kPause) {
        surface.setTimer1Enabled(false);
        state.PauseTick = surface.tickCount();
        surface.setB2Caption(kContinue);
        state.SavedReading = surface.reading();
        surface.setTimer2Enabled(true);
        surface.setTitle(kPausedTitle);
    } else {
        surface.setTimer1Enabled(true);
        state.StartTick = surface.tickCount() + state.StartTick - state.PauseTick;
        surface.setB2Caption(kPause);
        surface.setReadingColor(clBlue);
        surface.setTimer2Enabled(false);
        surface.setTitle(kTitle);
    }
}

void endOrClear(StopwatchState& state, Surface& surface)
{
    if (surface.b3Caption() == kEnd) {
        surface.setTimer1Enabled(false);
        surface.setTimer2Enabled(false);
        if (surface.reading().empty())
            surface.setReading(state.SavedReading);
        surface.setReadingColor(clRed);
        surface.setTitle(kTitle);
        surface.setB1Enabled(true);
        surface.setB2Enabled(false);
        surface.setB2Caption(kPause);
        surface.setB3Caption(kClear);
    } else {
        surface.setReading(kZeroReading);
        surface.setReadingColor(clBlue);
        surface.setB3Caption(kEnd);
        surface.setB3Enabled(false);
    }
}

void blink(StopwatchState& state, Surface& surface)
{
    state.BlinkCount = state.BlinkCount + 1;
    if (state.BlinkCount >= 256)
        state.BlinkCount = 0;
    // While the clock runs (the first run, or a run started while blinking) its reading owns L1:
    // a blank written here could be saved by a pause and lose the run's result.
    if (surface.timer1Enabled())
        return;
    surface.setReading(state.BlinkCount % 2 != 0 ? std::u16string() : state.SavedReading);
}

} // namespace stopwatch
