#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The longest entry name a snapshot gives, in UTF-16 code units (the size of Windows' file-name field).
inline constexpr std::size_t kProcessNameLimit = 260;

// The entry names of the processes listed under procRoot, walked once, in the order of the walk. A
// process's name is its file name without folder: argv[0] after its last "/" when that is not empty,
// else the kernel's short name (comm). Zombies, processes that vanish during the walk and those that
// cannot be read are left out; a root that cannot be read gives the empty list. Names are decoded as
// UTF-8 (bad bytes as U+FFFD) and cut to kProcessNameLimit code units.
std::vector<std::u16string> processEntryNames(const std::string& procRoot = "/proc");

// A source of entry names, one fresh list per call; replaceable in tests.
using ProcessSnapshot = std::function<std::vector<std::u16string>()>;

} // namespace platform
