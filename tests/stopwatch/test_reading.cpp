#include <doctest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fake_surface.h"
#include "stopwatch/controller.h"
#include "stopwatch/reading.h"
#include "support/doctest_text.h"

using namespace std::string_literals;

TEST_CASE("FormatReading")
{
    struct Case
    {
        std::string_view name;
        std::int32_t elapsed;
        std::u16string reading;
    };
    constexpr std::int32_t h = 3600000, m = 60000, s = 1000;
    const Case cases[] = {
        { "zero", 0, u"00:00:00" },
        { "just below a second", 999, u"00:00:00" },
        { "one second", 1000, u"00:00:01" },
        { "59.999 s", 59999, u"00:00:59" },
        { "one minute", 60000, u"00:01:00" },
        { "1 h 2 min 3 s 4 ms", h + 2 * m + 3 * s + 4, u"01:02:03" },
        { "23:59:59 plus a second", 24 * h, u"24:00:00" },
        { "60 h less 1 ms", 60 * h - 1, u"59:59:59" },
        { "60 h wraps the hours", 60 * h, u"00:00:00" },
        { "61 h 1 min", 61 * h + m, u"01:01:00" },
        { "2^31 - 1 ms", std::numeric_limits<std::int32_t>::max(), u"56:31:23" },
        { "-1 ms", -1, u"00:00:00" },
        { "-999 ms", -999, u"00:00:00" },
        { "-1000 ms", -1000, u"00:00:-1" },
        { "-10000 ms", -10000, u"00:00:-10" },
        { "-61000 ms", -61000, u"00:-1:-1" },
        { "-3600000 ms", -3600000, u"-1:00:00" },
        { "-2^31 ms", std::numeric_limits<std::int32_t>::min(), u"-56:-31:-23" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(stopwatch::FormatReading(c.elapsed) == c.reading);
    }
}

TEST_CASE("clockTick reads across the tick count's wrap")
{
    stopwatch::StopwatchState state;
    FakeSurface surface;
    state.StartTick = 0xFFFFFFFFu - 295; // 2^32 - 296
    surface.ticks = 704;
    stopwatch::clockTick(state, surface);
    CHECK(state.Elapsed == 1000);
    CHECK(surface.label == u"00:00:01"s);
}

TEST_CASE("clockTick recomputes the reading from the tick count")
{
    // Ticks that come late or are missed change nothing: only the tick count decides the reading.
    stopwatch::StopwatchState state;
    FakeSurface surface;
    state.StartTick = 5000;
    surface.ticks = 5000 + 23 * 3600000u + 59 * 60000u + 59000u;
    stopwatch::clockTick(state, surface);
    CHECK(surface.label == u"23:59:59"s);
    surface.ticks += 1000;
    stopwatch::clockTick(state, surface);
    CHECK(surface.label == u"24:00:00"s);
    surface.ticks += 36u * 3600000u - 1000u; // a long gap with no ticks at all
    stopwatch::clockTick(state, surface);
    CHECK(surface.label == u"59:59:59"s);
    surface.ticks += 1000;
    stopwatch::clockTick(state, surface);
    CHECK(surface.label == u"00:00:00"s);
}
