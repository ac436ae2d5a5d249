#include "platform/io_error.h"

#include <cerrno>
#include <string>

#include "platform/exceptions.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kInvalidFileName = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kDiskFull = 112;

// The table's code for error, or 0 when it has none.
int tableCode(int error)
{
    switch (error) {
    case ENOENT:
        return kFileNotFound;
    case ENAMETOOLONG:
    case ENOTDIR:
    case kInvalidNameError:
        return kInvalidFileName;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return kAccessDenied;
    case kSharingViolationError:
        return kSharingViolation;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    default:
        return 0;
    }
}

std::u16string numbered(int code) { return u"I/O error " + toUtf16(std::to_string(code)); }

} // namespace

int ioErrorCode(int error)
{
    const int code = tableCode(error);
    return code != 0 ? code : error;
}

std::u16string ioErrorMessage(int error, std::u16string_view path)
{
    switch (tableCode(error)) {
    case kFileNotFound:
        return u"The specified file was not found";
    case kInvalidFileName:
        return u"Invalid file name - " + std::u16string(path);
    case kTooManyOpenFiles:
        return u"Too many open files";
    case kAccessDenied:
        return u"File access denied";
    case 0:
        return numbered(error);
    default:
        return numbered(tableCode(error));
    }
}

void checkInOut(int error, std::u16string_view path)
{
    if (error != 0)
        throw EInOutError(ioErrorMessage(error, path), ioErrorCode(error));
}

} // namespace platform
