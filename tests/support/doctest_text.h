#pragma once

// Our texts in doctest's reports (values of a failed check, CAPTURE, INFO) as text: the UTF-16 ones as
// UTF-8 in u"...", std::string_view as it stands. A table's row names are std::string_view, never a
// const char*, which doctest prints as an address.

#include <doctest.h>

#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/utf.h"

namespace doctest {

template <> struct StringMaker<std::string_view>
{
    static String convert(std::string_view text)
    {
        return String(text.data(), static_cast<String::size_type>(text.size()));
    }
};

template <> struct StringMaker<std::u16string_view>
{
    static String convert(std::u16string_view text)
    {
        return StringMaker<std::string_view>::convert("u\"" + platform::toUtf8(text) + "\"");
    }
};

template <> struct StringMaker<std::u16string>
{
    static String convert(const std::u16string& text) { return StringMaker<std::u16string_view>::convert(text); }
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
