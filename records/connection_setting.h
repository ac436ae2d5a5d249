#pragma once

#include <string>

namespace records {

// The setting in force when the setting file holds none; no password is built in.
extern const std::u16string kDefaultConnectionString;

// What a connection attempt takes from the connection setting. The user name is not here: the login
// dialog starts with UserIdFromConnectionString of the same text, and the attempt uses the typed one.
struct ConnectionSetting
{
    std::u16string dataSource;
    std::u16string password;
    // One plain line naming the problem (and the file, when one is given); empty when usable.
    std::u16string problem;
};

// Pairs split at ";", each at its first "="; pieces without "=" and keys other than Provider,
// Password and Data Source are ignored; keys match in any ASCII case and the first of a key counts.
// file names the setting's origin in the problem text; empty for the built-in default.
ConnectionSetting ParseConnectionString(const std::u16string& connectionString, const std::u16string& file = {});

// Where the setting's password came from, as far as trusting it goes.
struct SettingOrigin
{
    std::u16string file; // empty: the built-in default
    bool ownerOnly = false;
    unsigned permissions = 0;
};

struct PasswordChoice
{
    std::u16string password;
    // One line for standard error when the setting's password was ignored; empty otherwise.
    std::u16string warning;
};

// The typed password; when that is empty, the setting's, but only from a file its owner alone can
// read (as libpq treats a password file).
PasswordChoice ChoosePassword(const std::u16string& typed, const ConnectionSetting& setting, const SettingOrigin& origin);

} // namespace records
