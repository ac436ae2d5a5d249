#pragma once

// The login dialog's controls and mark, for the dialog and the test API.

namespace toolkit::win32::login {

constexpr int kDatabaseName = 1001;
constexpr int kUserName = 1002;
constexpr int kPassword = 1003;
constexpr int kDatabaseLabel = 1011;
constexpr int kUserNameLabel = 1012;
constexpr int kPasswordLabel = 1013;
constexpr int kLine = 1014;
// A window property that tells the dialog from other dialog windows.
constexpr wchar_t kProperty[] = L"StopwatchLoginDialog";

} // namespace toolkit::win32::login
