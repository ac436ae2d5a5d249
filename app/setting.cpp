#include "app/setting.h"

#include "platform/paths.h"
#include "platform/settings.h"

std::u16string SettingFilePath()
{
    return platform::joinPath(platform::joinPath(platform::userConfigFolder(), u"stopwatch"), u"stopwatch.ini");
}

DeployedSetting ReadDeployedSetting()
{
    const std::u16string path = SettingFilePath();
    platform::IniValue file = platform::readIniValue(path, u"database", u"ConnectionString");
    if (!file.problem.empty())
        return { {}, { path, false, {} }, file.problem };
    if (!file.value)
        return {};
    return { std::move(file.value), { path, file.ownerOnly, file.exposure }, {} };
}
