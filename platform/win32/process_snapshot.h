#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>

namespace platform::win32 {

// The Toolhelp calls of a walk of the process list, the system's unless a test gives others: the
// system cannot be made to list a name that fills the whole field, nor to fail on cue.
struct Toolhelp
{
    std::function<HANDLE(DWORD flags, DWORD processId)> createSnapshot = CreateToolhelp32Snapshot;
    std::function<BOOL(HANDLE snapshot, PROCESSENTRY32W* entry)> first = Process32FirstW;
    std::function<BOOL(HANDLE snapshot, PROCESSENTRY32W* entry)> next = Process32NextW;
    std::function<BOOL(HANDLE handle)> close = CloseHandle;
};

// processEntryNames() through the given calls.
std::vector<std::u16string> processEntryNames(const Toolhelp& toolhelp);

} // namespace platform::win32
