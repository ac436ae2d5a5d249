#pragma once

// A stand-in for xdg-open: a script that writes one record per start, so a test can tell how the
// opener was started without a desktop. Linux tests only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class RecordingOpener
{
public:
    // A descriptor the opener must not get: a test leaves it open and inheritable on purpose.
    static constexpr int kLeakedFd = 250;

    // Writes the script as folder/xdg-open (folder is made) and keeps the records in folder/records.
    explicit RecordingOpener(std::string folder);

    // The folder to put on PATH, and the script itself, to copy where an opener must not be found.
    const std::string& folder() const { return m_folder; }
    std::string script() const { return m_folder + "/xdg-open"; }

    struct Record
    {
        pid_t pid = 0;
        std::string folder; // its working folder, links resolved
        pid_t parent = 0;
        pid_t session = 0;
        std::vector<std::string> arguments;
        bool gotLeakedFd = false;
        // What it was started with, as /proc/PID/environ gives it: each entry ends in a NUL.
        std::string environment;
    };

    // The finished records, in no particular order.
    std::vector<Record> records() const;
    // The record of the opener with that pid, once it is finished.
    std::optional<Record> record(pid_t pid) const;
    // Waits up to 20 s until count records are there, then 200 ms for any that would follow; all
    // that came. An opener runs detached: its record appears some time after the call that started it.
    std::vector<Record> waitForRecords(std::size_t count = 1) const;

private:
    std::string m_folder;
};
