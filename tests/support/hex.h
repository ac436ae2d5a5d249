#pragma once

// Bytes as hex pairs, for the failure reports of tests that compare encodings.

#include <string>
#include <string_view>

namespace testsupport {

inline std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

} // namespace testsupport
