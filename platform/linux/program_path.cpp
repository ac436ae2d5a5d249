#include "platform/program_path.h"
#include "platform/linux/program_path.h"

#include <climits>
#include <string>

#include <unistd.h>

#include "platform/utf.h"

namespace platform {

namespace linux_ {

ProgramPath programPathFromBytes(std::string_view bytes)
{
    const std::size_t slash = bytes.rfind('/');
    const std::string_view folder = bytes.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
    return { toUtf16(bytes), isValidUtf8(folder) };
}

} // namespace linux_

ProgramPath programPath()
{
    std::string bytes(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return linux_::programPathFromBytes(bytes);
}

} // namespace platform
