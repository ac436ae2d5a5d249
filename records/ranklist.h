#pragma once

#include <string>

namespace records {

// "insert into ranklist(real_time) values('<reading>')". The reading goes in as it is, so anything but
// a reading (ASCII digits, ":" and "-" alone, or nothing) is refused with an Exception before any
// statement is made: no caller can put SQL of its own into it.
std::u16string FormatInsertStatement(const std::u16string& reading);

} // namespace records
