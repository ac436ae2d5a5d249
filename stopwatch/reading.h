#pragma once

#include <cstdint>
#include <string>

namespace stopwatch {

// "HH:MM:SS" for a signed count of milliseconds. Fields truncate toward zero, hours wrap at 60, and
// a negative field keeps its sign without a leading zero ("00:-1:-1" for -61000).
std::u16string FormatReading(std::int32_t milliseconds);

} // namespace stopwatch
