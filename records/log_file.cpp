#include "records/log_file.h"

#include "platform/io_error.h"
#include "platform/text_file.h"

namespace records {

std::u16string LogFilePath(const std::u16string& programPath, std::u16string_view separators)
{
    const size_t last = programPath.find_last_of(separators);
    std::u16string path = last == std::u16string::npos ? std::u16string() : programPath.substr(0, last + 1);
    path += kLogFileName;
    return path;
}

std::u16string FormatLogLine(const std::u16string& reading)
{
    std::u16string line(kLogLinePrefix);
    line += reading;
    return line;
}

std::u16string programLogFilePath(const platform::ProgramPath& program)
{
    const std::u16string logPath = LogFilePath(program.path);
    if (!program.folderExact)
        platform::checkInOut({ platform::kInvalidFileName }, logPath);
    return logPath;
}

std::u16string programLogFilePath()
{
    return programLogFilePath(platform::programPath());
}

void appendReadingToLog(const std::u16string& logFilePath, const std::function<std::u16string()>& readReading)
{
    platform::TextFile file;
    platform::checkInOut(file.prepare(logFilePath), logFilePath);
    platform::checkInOut(file.exists() ? file.openForAppend() : file.create(), logFilePath);
    const std::u16string line = FormatLogLine(readReading());
    platform::checkInOut(file.writeLine(line), logFilePath);
    platform::checkInOut(file.close(), logFilePath);
}

} // namespace records
