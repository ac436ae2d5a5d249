#pragma once

#include <optional>
#include <string>

namespace platform {

// What the setting file holds and how it is protected. The program only ever reads it.
struct SettingFile
{
    std::string path; // as the file system's bytes
    bool exists = false;
    // [database] ConnectionString, quotes and escapes undone; none when the file or the key is absent.
    std::optional<std::u16string> connectionString;
    // One plain line naming the problem and the file; empty when the file could be read.
    std::u16string problem;
    // No group or other permission bits: a password in it is the owner's secret.
    bool ownerOnly = false;
    unsigned permissions = 0;
};

// $XDG_CONFIG_HOME/stopwatch/stopwatch.ini, falling back to ~/.config when it is unset or relative.
std::string settingFilePath();
SettingFile readSettingFile(const std::string& path);
inline SettingFile readSettingFile() { return readSettingFile(settingFilePath()); }

} // namespace platform
