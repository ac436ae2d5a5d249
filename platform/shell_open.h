#pragma once

#include <string>

namespace platform {

// Asks the desktop shell to open file, resolved against the current folder, with verb (null: the
// file's default verb). Nothing waits for the opener, and whether it starts or succeeds is not
// reported. On Linux the opener is xdg-open from the absolute folders of PATH (an empty or relative
// element is skipped, so nothing is run from the current folder); its one action is the default: a
// null verb, an empty one and "open" (any case) take it, any other verb opens nothing.
void shellOpen(const std::u16string* verb, const std::u16string& file);

} // namespace platform
