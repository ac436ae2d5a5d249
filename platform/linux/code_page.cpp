#include "platform/system_code_page.h"

#include <algorithm>
#include <cerrno>
#include <clocale>

#include <iconv.h>
#include <langinfo.h>

#include "platform/utf.h"

namespace platform::os {
namespace {

// Length of the UTF-8 sequence that starts with lead; the input comes from toUtf8, so it is well formed.
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

} // namespace

// The codeset of the user's locale. The plain C/POSIX locale (ASCII) counts as UTF-8: ASCII would
// turn every Chinese character of a log line into "?".
std::string ansiCodePage()
{
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || std::string_view(codeset) == "ANSI_X3.4-1968")
        return "UTF-8";
    return codeset;
}

std::optional<std::string> convert(std::u16string_view text, const std::string& codeset)
{
    std::string utf8 = toUtf8(text);
    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;

    std::string out(utf8.size() * 2 + 16, '\0');
    size_t used = 0;
    // Converts as far as it can, growing the output; returns 0 or the errno that stopped it.
    const auto convertSome = [&](char** src, size_t* srcLeft) {
        while (true) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            const size_t rc = iconv(cd, src, srcLeft, &dst, &dstLeft);
            const int error = errno;
            used = out.size() - dstLeft;
            if (rc != static_cast<size_t>(-1))
                return 0;
            if (error != E2BIG)
                return error;
            out.resize(out.size() * 2);
        }
    };

    char* in = utf8.data();
    size_t inLeft = utf8.size();
    while (convertSome(&in, &inLeft) != 0 && inLeft > 0) {
        // A character the codeset lacks. The "?" goes through iconv too, so a stateful codeset stays in step.
        const size_t skip = std::min(sequenceLength(static_cast<unsigned char>(*in)), inLeft);
        in += skip;
        inLeft -= skip;
        char question[] = "?";
        char* q = question;
        size_t qLeft = 1;
        convertSome(&q, &qLeft);
    }
    // Ends a stateful codeset's shift sequence.
    convertSome(nullptr, nullptr);
    iconv_close(cd);
    out.resize(used);
    return out;
}

} // namespace platform::os
