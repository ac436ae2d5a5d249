#include "records/connection_setting.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace records {
namespace {

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

std::u16string octal(unsigned value)
{
    std::u16string digits;
    for (int shift = 9; shift >= 0; shift -= 3)
        digits += static_cast<char16_t>(u'0' + ((value >> shift) & 7));
    return digits;
}

} // namespace

const std::u16string kDefaultConnectionString
    = u"Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=root;Data Source=zuror8";

ConnectionSetting ParseConnectionString(const std::u16string& connectionString, const std::u16string& file)
{
    std::optional<std::u16string> provider;
    std::optional<std::u16string> password;
    std::optional<std::u16string> dataSource;
    std::u16string_view rest(connectionString);
    while (true) {
        const std::size_t end = rest.find(u';');
        const std::u16string_view pair = rest.substr(0, end);
        if (const std::size_t equals = pair.find(u'='); equals != std::u16string_view::npos) {
            const std::u16string_view key = pair.substr(0, equals);
            const std::u16string value(pair.substr(equals + 1));
            if (!provider && equalsIgnoringAsciiCase(key, u"Provider"))
                provider = value;
            else if (!password && equalsIgnoringAsciiCase(key, u"Password"))
                password = value;
            else if (!dataSource && equalsIgnoringAsciiCase(key, u"Data Source"))
                dataSource = value;
        }
        if (end == std::u16string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }

    ConnectionSetting setting;
    const std::u16string where = file.empty() ? u"The connection setting" : u"The connection setting in " + file;
    if (provider && !equalsIgnoringAsciiCase(*provider, u"MSDASQL.1") && !equalsIgnoringAsciiCase(*provider, u"MSDASQL"))
        setting.problem = where + u" names the provider " + *provider + u"; only MSDASQL.1 (ODBC) is supported";
    else if (!dataSource)
        setting.problem = where + u" names no Data Source";
    else if (dataSource->empty())
        setting.problem = where + u" has an empty Data Source";
    if (!setting.problem.empty())
        return setting;
    setting.dataSource = std::move(*dataSource);
    setting.password = password.value_or(std::u16string());
    return setting;
}

PasswordChoice ChoosePassword(const std::u16string& typed, const ConnectionSetting& setting, const SettingOrigin& origin)
{
    if (!typed.empty() || setting.password.empty())
        return { typed, {} };
    if (origin.file.empty() || origin.ownerOnly)
        return { setting.password, {} };
    return { {},
        u"stopwatch: ignoring the password in " + origin.file + u": its permissions are " + octal(origin.permissions)
            + u", readable by others than its owner (chmod 600 it to use the password)" };
}

} // namespace records
