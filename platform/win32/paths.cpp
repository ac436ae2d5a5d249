#include "platform/paths.h"

namespace platform {

std::u16string_view folderSeparators()
{
    return u"\\:";
}

// A folder that ends in a separator already ("C:\", or a drive's current folder "C:") takes the name
// directly; so does one ending in "/", which the system takes between folders too.
std::u16string joinPath(std::u16string_view folder, std::u16string_view name)
{
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/' && folderSeparators().find(path.back()) == std::u16string_view::npos)
        path += u'\\';
    return path += name;
}

} // namespace platform
