#include "platform/io_error.h"

#include <string>

#include "platform/exceptions.h"
#include "platform/utf.h"

namespace platform {

std::u16string ioErrorMessage(const IoResult& result, std::u16string_view path)
{
    if (!result.unmapped) {
        switch (result.code) {
        case kFileNotFound:
            return u"The specified file was not found";
        case kInvalidFileName:
            return u"Invalid file name - " + std::u16string(path);
        case kTooManyOpenFiles:
            return u"Too many open files";
        case kAccessDenied:
            return u"File access denied";
        default:
            break;
        }
    }
    return u"I/O error " + toUtf16(std::to_string(result.code));
}

void checkInOut(const IoResult& result, std::u16string_view path)
{
    if (result.failed())
        throw EInOutError(ioErrorMessage(result, path), result.code);
}

} // namespace platform
