// The program's path as the file system's bytes: whether its folder can be named again from its text.
#include <doctest.h>

#include <string>

#include "platform/linux/program_path.h"
#include "support/doctest_text.h"

TEST_CASE("a program path's folder is exact only when its bytes are UTF-8")
{
    struct Case
    {
        std::string name;
        std::string bytes;
        std::u16string path;
        bool folderExact;
    };
    const Case cases[] = {
        { "UTF-8 folder", "/opt/\xe7\xa7\x92/sw", u"/opt/\u79D2/sw", true },
        { "bad bytes in the file name only", "/opt/sw/\xff.bin", u"/opt/sw/\uFFFD.bin", true },
        { "bad bytes in the folder", "/opt/\xff\xfe/sw", u"/opt/\uFFFD\uFFFD/sw", false },
        { "cut sequence in the folder", "/opt/\xe7\xa7/sw", u"/opt/\uFFFD\uFFFD/sw", false },
        { "no program path", "", u"", true },
        { "bare program name", "sw", u"sw", true },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const platform::ProgramPath program = platform::linux_::programPathFromBytes(c.bytes);
        CHECK(program.path == c.path);
        CHECK(program.folderExact == c.folderExact);
    }
}
