#pragma once

#include <string>

namespace records {

// "insert into ranklist(real_time) values('<reading>')", the reading unescaped: the stopwatch makes
// it of digits, ":" and "-" alone.
std::u16string FormatInsertStatement(const std::u16string& reading);

} // namespace records
