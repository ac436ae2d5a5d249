#include "platform/program_path.h"

#include "platform/utf.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string programPathBytes()
{
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::u16string programPath()
{
    return toUtf16(programPathBytes());
}

} // namespace platform
