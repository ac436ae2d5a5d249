#include "launcher/launcher.h"

#include "platform/shell_open.h"
#include "platform/text.h"

namespace launcher {

bool IsProcessListed(const std::u16string& name, const std::vector<std::u16string>& entryNames)
{
    bool listed = false;
    // Every entry is visited even after a match: the walk's cost does not depend on where the match is.
    for (const std::u16string& entryName : entryNames) {
        if (platform::equalsIgnoringAsciiCase(platform::leafAfterLast(entryName, u"\\:"), name)
            || platform::equalsIgnoringAsciiCase(entryName, name))
            listed = true;
    }
    return listed;
}

bool IsProcessRunning(const std::u16string& name, const platform::ProcessSnapshot& snapshot)
{
    return IsProcessListed(name, snapshot());
}

bool IsProcessRunning(const std::u16string& name)
{
    return IsProcessListed(name, platform::processEntryNames());
}

void launchCompanion(const platform::ProcessSnapshot& snapshot, const ShellOpen& open)
{
    if (!IsProcessRunning(kCompanionProcess, snapshot))
        open(nullptr, kCompanionShortcut);
}

void launchCompanion()
{
    launchCompanion(platform::processEntryNames, platform::shellOpen);
}

} // namespace launcher
