#pragma once

#include <cstdint>
#include <vector>

namespace platform {

constexpr std::uint32_t kSetScreenSaverRunning = 0x0061;

// Sets the system-wide "screen saver running" state, as SystemParametersInfoW does; returns nonzero
// for success. Linux has no such state: there the call is only recorded.
int setScreenSaverRunning(
    std::uint32_t action, std::uint32_t param, std::uint32_t* previousState, std::uint32_t winIni);

// Every call is recorded with its arguments, so tests can see it was made, once, as asked.
struct ScreenSaverCall
{
    std::uint32_t action;
    std::uint32_t param;
    const void* previousState;
    std::uint32_t winIni;
};
const std::vector<ScreenSaverCall>& screenSaverCalls();
void clearScreenSaverCalls();
void recordScreenSaverCall(const ScreenSaverCall& call);

} // namespace platform
