#pragma once

#include <string>

// What the data components read from a connection string: pairs of a key, "=" and a value, joined
// by ";".

// The user name the login dialog starts with: the text after the first "USER ID=" (ASCII letters in
// any case) up to the next ";"; empty when there is no such pair or no ";" follows it.
std::u16string UserIdFromConnectionString(const std::u16string& connectionString);

// What a connection attempt takes from the connection string. The user name is not here: the login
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
// file names the string's origin in the problem text; empty for the designed string.
ConnectionSetting parseConnectionString(const std::u16string& connectionString, const std::u16string& file = {});

// Where the connection string came from, as far as trusting its password goes.
struct SettingOrigin
{
    std::u16string file; // empty: the designed string
    bool ownerOnly = false;
    std::u16string exposure; // who else can read the file, when it is not owner-only
};

struct PasswordChoice
{
    std::u16string password;
    // One line for standard error when the string's password was ignored; empty otherwise.
    std::u16string warning;
};

// The typed password; when that is empty, the string's, but only from a file that only the user
// can read (as libpq treats a password file).
PasswordChoice choosePassword(
    const std::u16string& typed, const ConnectionSetting& setting, const SettingOrigin& origin);
