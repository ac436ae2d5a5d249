// The user's message for each code of a failed file step, and the check that throws it.
#include <doctest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/io_error.h"
#include "support/doctest_text.h"

TEST_CASE("a failed step's code gives the user's message, and the check throws it with the code")
{
    const std::u16string path = u"/opt/sw/\u8BB0\u5F55.txt";
    struct Case
    {
        std::string name;
        platform::IoResult result;
        std::u16string message;
    };
    const Case cases[] = {
        { "not found", { 2 }, u"The specified file was not found" },
        { "invalid name", { 3 }, u"Invalid file name - " + path },
        { "too many files", { 4 }, u"Too many open files" },
        { "access denied", { 5 }, u"File access denied" },
        { "sharing violation", { 32 }, u"I/O error 32" },
        { "disk full", { 112 }, u"I/O error 112" },
        { "not open", { 103 }, u"I/O error 103" },
        // A system code with no place in the table reads by its number, even where the number is a
        // known code's.
        { "unmapped 5", { 5, true }, u"I/O error 5" },
        { "unmapped 3", { 3, true }, u"I/O error 3" },
        { "unmapped 40", { 40, true }, u"I/O error 40" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(platform::ioErrorMessage(c.result, path) == c.message);
        try {
            platform::checkInOut(c.result, path);
            FAIL("the check let a failure pass");
        } catch (const EInOutError& e) {
            CHECK(e.errorCode() == c.result.code);
            CHECK(e.message() == c.message);
        }
    }
    CHECK_NOTHROW(platform::checkInOut({}, path));
}
