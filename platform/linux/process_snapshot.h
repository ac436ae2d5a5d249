#pragma once

#include <string>
#include <vector>

namespace platform::linux_ {

// processEntryNames() over the processes listed under procRoot (normally "/proc"). A process's name
// is argv[0] after its last "/" when that is not empty, else the kernel's short name (comm). Zombies
// are left out; a root that cannot be read gives the empty list. Names are decoded as UTF-8 (bad
// bytes as U+FFFD).
std::vector<std::u16string> processEntryNames(const std::string& procRoot);

} // namespace platform::linux_
