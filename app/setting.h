#pragma once

#include <string>

#include "toolkit/data.h"

// The program's one setting, the connection string: [database] ConnectionString of
// stopwatch/stopwatch.ini in the user's config folder. The program only ever reads it.
std::u16string settingFilePath();
DeployedSetting readDeployedSetting();
