#include "records/ranklist.h"

#include <algorithm>
#include <string_view>

namespace records {
namespace {

char16_t asciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

std::u16string FormatInsertStatement(const std::u16string& reading)
{
    return u"insert into ranklist(real_time) values('" + reading + u"')";
}

std::u16string UserIdFromConnectionString(const std::u16string& connectionString)
{
    constexpr std::u16string_view key = u"USER ID=";
    const auto found = std::search(connectionString.begin(), connectionString.end(), key.begin(), key.end(),
        [](char16_t a, char16_t b) { return asciiUpper(a) == b; });
    if (found == connectionString.end())
        return {};
    const auto start = found + static_cast<std::ptrdiff_t>(key.size());
    const auto semicolon = std::find(start, connectionString.end(), u';');
    if (semicolon == connectionString.end())
        return {};
    return std::u16string(start, semicolon);
}

} // namespace records
