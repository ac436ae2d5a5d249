// Linux's errors as the codes the user is told.
#include <doctest.h>

#include <cerrno>

#include "platform/linux/errno_result.h"

TEST_CASE("an errno maps to the user's code, or keeps its own number, unmapped")
{
    struct Case
    {
        std::string name;
        int error;
        platform::IoResult result;
    };
    const Case cases[] = {
        { "success", 0, {} },
        { "ENOENT", ENOENT, { 2 } },
        { "ENAMETOOLONG", ENAMETOOLONG, { 3 } },
        { "ENOTDIR", ENOTDIR, { 3 } },
        { "EMFILE", EMFILE, { 4 } },
        { "ENFILE", ENFILE, { 4 } },
        { "EACCES", EACCES, { 5 } },
        { "EPERM", EPERM, { 5 } },
        { "EROFS", EROFS, { 5 } },
        { "EISDIR", EISDIR, { 5 } },
        { "ENOSPC", ENOSPC, { 112 } },
        { "EDQUOT", EDQUOT, { 112 } },
        // errno numbers that are also known codes (EIO is 5) must not take those codes' messages.
        { "EIO is not access denied", EIO, { EIO, true } },
        { "ESRCH is not invalid name", ESRCH, { ESRCH, true } },
        { "EINTR is not too many files", EINTR, { EINTR, true } },
        { "ELOOP", ELOOP, { ELOOP, true } },
        { "EAGAIN", EAGAIN, { EAGAIN, true } },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(platform::linux_::ioResultFromErrno(c.error) == c.result);
    }
}
