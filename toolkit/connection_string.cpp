#include "toolkit/connection_string.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/text.h"

std::u16string UserIdFromConnectionString(const std::u16string& connectionString)
{
    constexpr std::u16string_view key = u"USER ID=";
    const auto found = std::search(connectionString.begin(), connectionString.end(), key.begin(), key.end(),
        [](char16_t a, char16_t b) { return platform::asciiUpper(a) == b; });
    if (found == connectionString.end())
        return {};
    const auto start = found + static_cast<std::ptrdiff_t>(key.size());
    const auto semicolon = std::find(start, connectionString.end(), u';');
    if (semicolon == connectionString.end())
        return {};
    return std::u16string(start, semicolon);
}

ConnectionSetting parseConnectionString(const std::u16string& connectionString, const std::u16string& file)
{
    using platform::equalsIgnoringAsciiCase;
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
    if (provider && !equalsIgnoringAsciiCase(*provider, u"MSDASQL.1")
        && !equalsIgnoringAsciiCase(*provider, u"MSDASQL"))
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

PasswordChoice choosePassword(
    const std::u16string& typed, const ConnectionSetting& setting, const SettingOrigin& origin)
{
    if (!typed.empty() || setting.password.empty())
        return { typed, {} };
    if (origin.file.empty() || origin.ownerOnly)
        return { setting.password, {} };
    return { {}, u"ignoring the password in " + origin.file + u": " + origin.exposure };
}
