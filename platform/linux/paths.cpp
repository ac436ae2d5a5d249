#include "platform/paths.h"

namespace platform {

std::u16string_view folderSeparators()
{
    return u"/";
}

std::u16string joinPath(std::u16string_view folder, std::u16string_view name)
{
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path += name;
}

} // namespace platform
