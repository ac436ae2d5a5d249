#include "platform/screen_saver.h"

namespace platform {
namespace {
std::vector<ScreenSaverCall>& calls()
{
    static std::vector<ScreenSaverCall> recorded;
    return recorded;
}
} // namespace

const std::vector<ScreenSaverCall>& screenSaverCalls()
{
    return calls();
}

void clearScreenSaverCalls()
{
    calls().clear();
}

void recordScreenSaverCall(const ScreenSaverCall& call)
{
    calls().push_back(call);
}

} // namespace platform
