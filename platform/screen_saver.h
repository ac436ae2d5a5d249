#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Linux has no system-wide "screen saver running" state to switch, so the call is recorded and does
// nothing else; its arguments stay observable for tests.
struct ScreenSaverCall
{
    std::uint32_t action;
    std::uint32_t param;
    const void* previousState;
    std::uint32_t winIni;
};

constexpr std::uint32_t kSetScreenSaverRunning = 0x0061;

// Returns nonzero for success, as the system call does.
int setScreenSaverRunning(std::uint32_t action, std::uint32_t param, std::uint32_t* previousState, std::uint32_t winIni);
const std::vector<ScreenSaverCall>& screenSaverCalls();
void clearScreenSaverCalls();

} // namespace platform
