#include "platform/screen_saver.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(std::uint32_t) == sizeof(UINT), "the previous state is written as a UINT");

int setScreenSaverRunning(std::uint32_t action, std::uint32_t param, std::uint32_t* previousState, std::uint32_t winIni)
{
    recordScreenSaverCall({ action, param, previousState, winIni });
    return SystemParametersInfoW(action, param, previousState, winIni);
}

} // namespace platform
