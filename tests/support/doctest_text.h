#pragma once

// UTF-16 texts in doctest's failure reports, as UTF-8.

#include <doctest.h>

#include <string>
#include <string_view>

#include "platform/io_error.h"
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

// A file step's result as its code, and "unmapped" for a system code outside the user's table.
template <> struct StringMaker<platform::IoResult>
{
    static String convert(const platform::IoResult& result)
    {
        return String(("IoResult{" + std::to_string(result.code) + (result.unmapped ? ", unmapped}" : "}")).c_str());
    }
};

} // namespace doctest
