#include "launcher/launcher.h"

#include <string_view>

#include "platform/shell_open.h"

namespace launcher {

namespace {

    char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

    // Only a to z fold; letters outside ASCII keep their case, as the system's comparison does.
    bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (asciiUpper(a[i]) != asciiUpper(b[i]))
                return false;
        }
        return true;
    }

    std::u16string_view leafOf(std::u16string_view entryName)
    {
        const std::size_t separator = entryName.find_last_of(u"\\:");
        return separator == std::u16string_view::npos ? entryName : entryName.substr(separator + 1);
    }

} // namespace

bool IsProcessListed(const std::u16string& name, const std::vector<std::u16string>& entryNames)
{
    bool listed = false;
    // Every entry is visited even after a match: the walk's cost does not depend on where the match is.
    for (const std::u16string& entryName : entryNames) {
        if (equalsIgnoringAsciiCase(leafOf(entryName), name) || equalsIgnoringAsciiCase(entryName, name))
            listed = true;
    }
    return listed;
}

bool IsProcessRunning(const std::u16string& name, const platform::ProcessSnapshot& snapshot)
{
    return IsProcessListed(name, snapshot());
}

bool IsProcessRunning(const std::u16string& name, const std::string& procRoot)
{
    return IsProcessListed(name, platform::processEntryNames(procRoot));
}

bool IsProcessRunning(const std::u16string& name) { return IsProcessListed(name, platform::processEntryNames()); }

void LaunchCompanion(const platform::ProcessSnapshot& snapshot, const ShellOpen& open)
{
    if (!IsProcessRunning(kCompanionProcess, snapshot))
        open(nullptr, kCompanionShortcut);
}

void LaunchCompanion()
{
    LaunchCompanion([] { return platform::processEntryNames(); }, platform::shellOpen);
}

} // namespace launcher
