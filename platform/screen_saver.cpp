#include "platform/screen_saver.h"

namespace platform {
namespace {
std::vector<ScreenSaverCall>& calls()
{
    static std::vector<ScreenSaverCall> recorded;
    return recorded;
}
} // namespace

int setScreenSaverRunning(std::uint32_t action, std::uint32_t param, std::uint32_t* previousState, std::uint32_t winIni)
{
    calls().push_back({ action, param, previousState, winIni });
    if (previousState)
        *previousState = 0;
    return 1;
}

const std::vector<ScreenSaverCall>& screenSaverCalls()
{
    return calls();
}

void clearScreenSaverCalls()
{
    calls().clear();
}

} // namespace platform
