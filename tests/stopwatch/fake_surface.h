#pragma once

#include "stopwatch/controller.h"

#include <cstdint>
#include <string>

// The window as the controller sees it, with a tick count the test moves by hand. Timers do not
// tick by themselves: the test calls clockTick()/blink() for them, and only while they are enabled.
struct FakeSurface : stopwatch::Surface
{
    std::uint32_t ticks = 0;
    std::u16string b2 = stopwatch::kPause;
    std::u16string b3 = stopwatch::kEnd;
    bool b1On = true, b2On = true, b3On = true;
    bool timer1 = false, timer2 = true;
    std::u16string label;
    TColor color = clWindowText;
    std::u16string title = u"Form1";
    int labelWrites = 0;
    std::uint32_t timer2Since = 0; // tick at which Timer2 last went on: its rhythm counts from there

    std::uint32_t tickCount() override { return ticks; }
    std::u16string b2Caption() override { return b2; }
    void setB2Caption(const std::u16string& c) override { b2 = c; }
    std::u16string b3Caption() override { return b3; }
    void setB3Caption(const std::u16string& c) override { b3 = c; }
    void setB1Enabled(bool e) override { b1On = e; }
    void setB2Enabled(bool e) override { b2On = e; }
    void setB3Enabled(bool e) override { b3On = e; }
    bool timer1Enabled() override { return timer1; }
    void setTimer1Enabled(bool e) override { timer1 = e; }
    void setTimer2Enabled(bool e) override
    {
        if (e && !timer2)
            timer2Since = ticks;
        timer2 = e;
    }
    std::u16string reading() override { return label; }
    void setReading(const std::u16string& t) override
    {
        label = t;
        ++labelWrites;
    }
    void setReadingColor(TColor c) override { color = c; }
    void setTitle(const std::u16string& t) override { title = t; }
};
