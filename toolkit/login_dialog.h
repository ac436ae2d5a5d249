#pragma once

#include <string>

// The database login dialog: modal, owned by the application (it can come before any window), with
// the user name given and an empty password. False when the user cancels.
bool LoginDialog(const std::u16string& databaseName, std::u16string& userName, std::u16string& password);
