#include "stopwatch/reading.h"

namespace stopwatch {
namespace {

void appendField(std::u16string& out, std::int32_t value)
{
    // A one-character field gets a leading zero; "-5" is two characters and so keeps none.
    std::u16string digits;
    const bool negative = value < 0;
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits.insert(digits.begin(), u'-');
    if (digits.size() == 1)
        out.push_back(u'0');
    out += digits;
}

} // namespace

std::u16string FormatReading(std::int32_t milliseconds)
{
    // C++ division truncates toward zero and its remainder takes the dividend's sign: -61 s is -1 min -1 s.
    const std::int32_t s = milliseconds / 1000;
    std::u16string reading;
    reading.reserve(8);
    appendField(reading, ((s / 60) / 60) % 60);
    reading.push_back(u':');
    appendField(reading, (s / 60) % 60);
    reading.push_back(u':');
    appendField(reading, s % 60);
    return reading;
}

} // namespace stopwatch
