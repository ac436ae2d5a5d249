#include "platform/settings.h"

#include "platform/utf.h"

namespace platform {
namespace {

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct ParsedValue
{
    std::string value;
    std::u16string problem;
};

// The value as QSettings writes a string: in double quotes with \" and \\ escaped. An unquoted value
// is taken as it stands, but a quote in it means the opening or closing one is missing.
ParsedValue parseValue(std::string_view raw, std::u16string_view key)
{
    const std::u16string unbalanced = u"has unbalanced quotes in " + std::u16string(key);
    ParsedValue result;
    if (raw.empty() || raw.front() != '"') {
        if (raw.find('"') != std::string_view::npos)
            result.problem = unbalanced;
        result.value = raw;
        return result;
    }
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= raw.size()) {
            result.problem = unbalanced;
            return result;
        }
        const char c = raw[i];
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\'))
            result.value += raw[++i];
        else
            result.value += c;
    }
    // After the closing quote only a comment may follow, as QSettings reads it.
    const std::string_view rest = trimmed(raw.substr(i + 1));
    if (!rest.empty() && rest.front() != ';')
        result.problem = rest.find('"') != std::string_view::npos ? unbalanced
                                                                  : u"has text after the quoted " + std::u16string(key);
    return result;
}

} // namespace

std::u16string settingFileProblem(const std::u16string& path, std::u16string_view what)
{
    return u"The setting file " + path + u" " + std::u16string(what);
}

void parseIniText(std::string_view bytes, std::u16string_view group, std::u16string_view key,
    const std::u16string& path, IniValue& result)
{
    if (!isValidUtf8(bytes)) {
        result.problem = settingFileProblem(path, u"is not UTF-8 text");
        return;
    }
    const std::string groupName = toUtf8(group);
    const std::string keyName = toUtf8(key);
    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::string_view currentGroup;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            currentGroup = trimmed(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (currentGroup != groupName || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != keyName)
            continue;
        const ParsedValue value = parseValue(trimmed(line.substr(equals + 1)), key);
        if (!value.problem.empty()) {
            result.problem
                = settingFileProblem(path, value.problem + u" (line " + toUtf16(std::to_string(lineNumber)) + u")");
            result.value.reset();
            return;
        }
        result.value = toUtf16(value.value);
    }
}

} // namespace platform
