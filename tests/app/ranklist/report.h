#pragma once

// What one start of the window (app_ranklist_window) tells the test, one line a record on its
// standard output: "REPORT" for the window's end state, "MODAL" for each modal window in the order
// they came, then tab-separated key=value fields. A key may come more than once (a list, in order);
// backslashes, tabs and line breaks in a value are escaped.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ranklist {

struct Record
{
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;

    void add(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
    // The first value of key; empty when it has none.
    std::string value(std::string_view key) const
    {
        for (const auto& [k, v] : fields)
            if (k == key)
                return v;
        return {};
    }
    bool has(std::string_view key) const
    {
        for (const auto& field : fields)
            if (field.first == key)
                return true;
        return false;
    }
    std::vector<std::string> values(std::string_view key) const
    {
        std::vector<std::string> list;
        for (const auto& [k, v] : fields)
            if (k == key)
                list.push_back(v);
        return list;
    }
};

inline std::string encode(const Record& record)
{
    std::string line = record.kind;
    for (const auto& [key, value] : record.fields) {
        line += '\t' + key + '=';
        for (const char c : value) {
            if (c == '\\')
                line += "\\\\";
            else if (c == '\t')
                line += "\\t";
            else if (c == '\n')
                line += "\\n";
            else if (c == '\r')
                line += "\\r";
            else
                line += c;
        }
    }
    return line;
}

// False for a line that is no record.
inline bool decode(std::string_view line, Record& record)
{
    record = {};
    std::size_t at = line.find('\t');
    record.kind = std::string(line.substr(0, at));
    if (record.kind != "REPORT" && record.kind != "MODAL")
        return false;
    while (at != std::string_view::npos) {
        const std::size_t end = line.find('\t', at + 1);
        const std::string_view field = line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            return false;
        std::string value;
        for (std::size_t i = equals + 1; i < field.size(); ++i) {
            if (field[i] != '\\' || i + 1 == field.size()) {
                value += field[i];
                continue;
            }
            const char escaped = field[++i];
            value += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
        }
        record.add(std::string(field.substr(0, equals)), std::move(value));
        at = end;
    }
    return true;
}

} // namespace ranklist
