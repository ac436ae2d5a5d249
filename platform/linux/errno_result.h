#pragma once

#include "platform/io_error.h"

namespace platform::posix {

// The user's code for an errno: the known ones mapped, any other kept as it is, unmapped.
IoResult ioResultFromErrno(int error);

} // namespace platform::posix
