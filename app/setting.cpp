#include "app/setting.h"

#include "platform/paths.h"
#include "platform/settings.h"

std::u16string settingFilePath()
{
    return platform::joinPath(platform::joinPath(platform::userConfigFolder(), u"stopwatch"), u"stopwatch.ini");
}

DeployedSetting readDeployedSetting()
{
    const std::u16string path = settingFilePath();
    platform::IniValue file = platform::readIniValue(path, u"database", u"ConnectionString");
    if (!file.problem.empty())
        return { {}, { path, false, {} }, file.problem };
    if (!file.value)
        return {};
    return { std::move(file.value), { path, file.ownerOnly, file.exposure }, {} };
}
