#include "records/log_file.h"

#include "platform/io_error.h"
#include "platform/program_path.h"
#include "platform/text_file.h"
#include "platform/utf.h"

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

std::u16string LogFilePathFromBytes(const std::string& programPathBytes)
{
    const std::u16string logPath = LogFilePath(platform::toUtf16(programPathBytes), u"/");
    const size_t slash = programPathBytes.rfind('/');
    const std::string_view folder(programPathBytes.data(), slash == std::string::npos ? 0 : slash + 1);
    if (programPathBytes.empty() || !platform::isValidUtf8(folder))
        platform::checkInOut(platform::kInvalidNameError, logPath);
    return logPath;
}

std::u16string ProgramLogFilePath() { return LogFilePathFromBytes(platform::programPathBytes()); }

void AppendReadingToLog(const std::u16string& logFilePath, const std::function<std::u16string()>& readReading)
{
    platform::TextFile file;
    platform::checkInOut(file.prepare(logFilePath), logFilePath);
    platform::checkInOut(file.exists() ? file.openForAppend() : file.create(), logFilePath);
    const std::u16string line = FormatLogLine(readReading());
    platform::checkInOut(file.writeLine(line), logFilePath);
    platform::checkInOut(file.close(), logFilePath);
}

} // namespace records
