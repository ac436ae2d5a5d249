#include "platform/screen_saver.h"

namespace platform {

int setScreenSaverRunning(std::uint32_t action, std::uint32_t param, std::uint32_t* previousState, std::uint32_t winIni)
{
    recordScreenSaverCall({ action, param, previousState, winIni });
    if (previousState)
        *previousState = 0;
    return 1;
}

} // namespace platform
