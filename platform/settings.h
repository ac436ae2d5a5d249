#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder in which the user's programs keep their settings: $XDG_CONFIG_HOME (or ~/.config) on
// Linux, %APPDATA% on Windows. Empty when there is none.
std::u16string userConfigFolder();

// One value of an INI file, and how the file is protected. Files are only ever read.
struct IniValue
{
    bool fileExists = false;
    // Quotes and escapes undone; none when the file, the group or the key is absent.
    std::optional<std::u16string> value;
    // One plain line naming the problem and the file; empty when the file could be read.
    std::u16string problem;
    // The file and the folder that holds it belong to the user running the program, and only that
    // user can read the file, so a secret in it is that user's.
    bool ownerOnly = false;
    // When it is not owner-only: why, as a short phrase for a warning (whose file or folder it is,
    // or who else can read it).
    std::u16string exposure;
};

// The last value of key in [group] of the file at path. A value in double quotes has its escapes
// (\" and \\) undone, as QSettings writes strings; an unquoted one is taken as it stands.
IniValue readIniValue(const std::u16string& path, std::u16string_view group, std::u16string_view key);

// The parsing half of readIniValue, for a file's bytes (UTF-8, an optional BOM); sets value and
// problem. path names the file in the problem.
void parseIniText(std::string_view bytes, std::u16string_view group, std::u16string_view key,
    const std::u16string& path, IniValue& result);
// The problem line for the file at path: "The setting file PATH " and what is wrong.
std::u16string settingFileProblem(const std::u16string& path, std::u16string_view what);

} // namespace platform
