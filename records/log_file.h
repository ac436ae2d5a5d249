#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/program_path.h"

namespace records {

// "记录.txt"
inline constexpr std::u16string_view kLogFileName = u"\u8BB0\u5F55.txt";
// "本次纪录耗时共：": its third character is 纪 (U+7EAA), not the 记 of the file name.
inline constexpr std::u16string_view kLogLinePrefix = u"\u672C\u6B21\u7EAA\u5F55\u8017\u65F6\u5171\uFF1A";

// The program's folder (up to and including its last separator; none gives the bare name) followed by
// the log file name.
std::u16string LogFilePath(
    const std::u16string& programPath, std::u16string_view separators = platform::folderSeparators());

// The log line without its line end: the prefix and the reading, nothing added.
std::u16string FormatLogLine(const std::u16string& reading);

// LogFilePath of a program. A folder that the path does not name exactly is refused with
// EInOutError code 3, since the log would land in another folder. An empty path has no folder part
// and gives the bare name, as any path without a separator does.
std::u16string programLogFilePath(const platform::ProgramPath& program);
// programLogFilePath of the running program: what the save button writes to.
std::u16string programLogFilePath();

// The file work of one save: prepare, test, open or create, take the reading (only now: the clock ran
// on while the first box was open), write the line, close; each step checked. Throws EInOutError and
// does nothing further on the first failed step.
void appendReadingToLog(const std::u16string& logFilePath, const std::function<std::u16string()>& readReading);

} // namespace records
