#pragma once

#include <string>

namespace platform {

// Asks the desktop shell to open file, resolved against the current folder, with verb (null: the
// file's default verb). Nothing waits for the opener, and whether it starts or succeeds is not
// reported. On Linux the opener is xdg-open from the absolute folders of PATH, and it gets our
// environment with a PATH of those folders alone: an empty or relative element is dropped, so neither
// it nor the helpers it runs are taken from the current folder. Its one action is the default: a null
// verb, an empty one and "open" (any case) take it, any other verb opens nothing.
void shellOpen(const std::u16string* verb, const std::u16string& file);

} // namespace platform
