#include "platform/linux/errno_result.h"

#include <cerrno>

namespace platform::linux_ {

IoResult ioResultFromErrno(int error)
{
    switch (error) {
    case 0:
        return {};
    case ENOENT:
        return { kFileNotFound };
    case ENAMETOOLONG:
    case ENOTDIR:
        return { kInvalidFileName };
    case EMFILE:
    case ENFILE:
        return { kTooManyOpenFiles };
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return { kAccessDenied };
    case ENOSPC:
    case EDQUOT:
        return { kDiskFull };
    default:
        return { error, true };
    }
}

} // namespace platform::linux_
