#pragma once

#include <string>

#include <windows.h>

namespace platform::win32 {

// A SID in its string form ("S-1-5-21-..."); empty when it has none.
std::wstring sidText(PSID sid);
// The user of the process's token.
std::wstring currentUserSid();

// The owner of an open file, or of the entry at path itself (a link's own, not its target's); an
// error code of the system, 0 with sid set on success.
DWORD ownerOfHandle(HANDLE file, std::wstring& sid);
DWORD ownerOfPath(const wchar_t* path, std::wstring& sid);

// Empty when the access list lets none of the whole-system groups read the file (Everyone, Users,
// Authenticated Users); otherwise a phrase saying who can. A null list (nullptr) lets everyone in.
std::u16string daclExposure(const ACL* dacl);

} // namespace platform::win32
