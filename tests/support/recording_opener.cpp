#include "support/recording_opener.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

// Written to .tmp names and moved in place, the environment first: a record that shows is complete.
constexpr const char* kScript = R"(#!/bin/sh
rec='%RECORDS%'/call.$$
/bin/cat /proc/$$/environ > "$rec.env.tmp"
PATH=/usr/bin:/bin
{
    pwd -P
    ps -o ppid= -o sid= -p $$
    echo $#
    for a in "$@"; do printf '[%s]\n' "$a"; done
    if [ -e /proc/$$/fd/%FD% ]; then echo leaked; else echo clean; fi
} > "$rec.tmp" && mv "$rec.env.tmp" "$rec.env" && mv "$rec.tmp" "$rec"
)";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

std::optional<RecordingOpener::Record> parse(pid_t pid, const std::string& text, std::string environment)
{
    std::istringstream lines(text);
    RecordingOpener::Record record;
    record.pid = pid;
    record.environment = std::move(environment);
    std::string line;
    std::size_t count = 0;
    if (!std::getline(lines, record.folder) || !std::getline(lines, line))
        return std::nullopt;
    std::istringstream(line) >> record.parent >> record.session;
    if (!std::getline(lines, line))
        return std::nullopt;
    count = std::stoul(line);
    for (std::size_t i = 0; i < count && std::getline(lines, line); ++i)
        record.arguments.push_back(line.size() >= 2 ? line.substr(1, line.size() - 2) : line);
    if (record.arguments.size() != count || !std::getline(lines, line))
        return std::nullopt;
    record.gotLeakedFd = line == "leaked";
    return record;
}

} // namespace

RecordingOpener::RecordingOpener(std::string folder)
    : m_folder(std::move(folder))
{
    makeFolders(m_folder + "/records");
    std::string script = replaced(kScript, "%RECORDS%", m_folder + "/records");
    writeFile(this->script(), replaced(script, "%FD%", std::to_string(kLeakedFd)), 0755);
}

std::optional<RecordingOpener::Record> RecordingOpener::record(pid_t pid) const
{
    const std::string base = m_folder + "/records/call." + std::to_string(pid);
    const std::optional<std::string> text = readFile(base);
    if (!text)
        return std::nullopt;
    return parse(pid, *text, readFile(base + ".env").value_or(""));
}

std::vector<RecordingOpener::Record> RecordingOpener::records() const
{
    std::vector<Record> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/records")) {
        const std::string name = entry.path().filename().string();
        // Finished records only: call.PID, not call.PID.tmp or call.PID.env.
        if (name.size() <= 5 || name.rfind("call.", 0) != 0
            || name.find_first_not_of("0123456789", 5) != std::string::npos)
            continue;
        if (std::optional<Record> record = this->record(static_cast<pid_t>(std::stol(name.substr(5)))))
            found.push_back(std::move(*record));
    }
    return found;
}

std::vector<RecordingOpener::Record> RecordingOpener::waitForRecords(std::size_t count) const
{
    waitUntil([&] { return records().size() >= count; }, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return records();
}
