#pragma once

#include "platform/io_error.h"

namespace platform::linux_ {

// The user's code for an errno: the known ones mapped, any other kept as it is, unmapped.
IoResult ioResultFromErrno(int error);

} // namespace platform::linux_
