#pragma once

#include <string>

namespace records {

// "insert into ranklist(real_time) values('<reading>')", the reading unescaped: the stopwatch makes
// it of digits, ":" and "-" alone.
std::u16string FormatInsertStatement(const std::u16string& reading);

// The text after the first "USER ID=" (ASCII letters in any case) up to the next ";"; empty when
// there is no such pair or no ";" follows it.
std::u16string UserIdFromConnectionString(const std::u16string& connectionString);

} // namespace records
