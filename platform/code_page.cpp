#include "platform/code_page.h"

#include "platform/system_code_page.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr const char* kUtf8 = "UTF-8";

std::string& capturedCodePage()
{
    static std::string name = kUtf8;
    return name;
}

// The names both systems give UTF-8 (65001 is its Windows number).
bool isUtf8(const std::string& name)
{
    return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8" || name == "65001";
}

} // namespace

void captureAnsiCodePage()
{
    capturedCodePage() = os::ansiCodePage();
}

std::string ansiCodePage()
{
    return capturedCodePage();
}

// Our own conversion for UTF-8 on every system: an unpaired surrogate becomes U+FFFD everywhere.
std::string toCodePage(std::u16string_view text, const std::string& codePage)
{
    if (text.empty() || isUtf8(codePage))
        return toUtf8(text);
    return os::convert(text, codePage).value_or(toUtf8(text));
}

} // namespace platform
