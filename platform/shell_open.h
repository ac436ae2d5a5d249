#pragma once

#include <string>

namespace platform {

// Asks the desktop to open file, resolved against the current directory, with xdg-open found on PATH.
// A null verb, an empty one and "open" (any case) are the default action, the only one xdg-open has;
// any other verb has no handler here and opens nothing. The opener runs detached in its own session
// and is never waited for; whether it starts or succeeds is not reported.
void shellOpen(const std::u16string* verb, const std::u16string& file);

} // namespace platform
