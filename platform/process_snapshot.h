#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The longest entry name a snapshot gives, in UTF-16 code units (the size of Windows' file-name field).
inline constexpr std::size_t kProcessNameLimit = 260;

// The entry names of the system's processes, from one snapshot walked once, in the order of the walk:
// each a process's file name without folder, cut to kProcessNameLimit code units. Processes that end
// or cannot be read during the walk are left out; no snapshot gives the empty list.
std::vector<std::u16string> processEntryNames();

// A source of entry names, one fresh list per call; replaceable in tests.
using ProcessSnapshot = std::function<std::vector<std::u16string>()>;

} // namespace platform
