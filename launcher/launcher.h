#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process_snapshot.h"

namespace launcher {

inline constexpr char16_t kCompanionProcess[] = u"bs5_.exe";
inline constexpr char16_t kCompanionShortcut[] = u"泡泡.lnk";

// True when an entry name's leaf (after its last "\" or ":") or the entry name as a whole equals name,
// with only the ASCII letters compared without case.
bool IsProcessListed(const std::u16string& name, const std::vector<std::u16string>& entryNames);

// IsProcessListed over one fresh snapshot of the system's processes.
bool IsProcessRunning(const std::u16string& name);
bool IsProcessRunning(const std::u16string& name, const platform::ProcessSnapshot& snapshot);

// Opens (shellOpen's arguments: verb, file).
using ShellOpen = std::function<void(const std::u16string*, const std::u16string&)>;

// The start button's work: opens the companion's shortcut unless the companion is running.
void launchCompanion();
void launchCompanion(const platform::ProcessSnapshot& snapshot, const ShellOpen& open);

} // namespace launcher
