#pragma once

#include <chrono>
#include <thread>

// Polls the condition every 10 ms until it holds, for at most the timeout; whether it came to hold.
// Runs no event loop: for tests without an application object, or with one that must stay still.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
