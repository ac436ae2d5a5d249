#pragma once

// UTF-16 texts in doctest's failure reports, as UTF-8.

#include <doctest.h>

#include <string>
#include <string_view>

#include "platform/utf.h"

namespace doctest {

template <> struct StringMaker<std::u16string>
{
    static String convert(const std::u16string& text)
    {
        return String(("u\"" + platform::toUtf8(text) + "\"").c_str());
    }
};

template <> struct StringMaker<std::u16string_view>
{
    static String convert(std::u16string_view text) { return String(("u\"" + platform::toUtf8(text) + "\"").c_str()); }
};

} // namespace doctest
