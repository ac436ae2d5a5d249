#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the system started, wrapping modulo 2^32.
class TickSource
{
public:
    virtual ~TickSource() = default;
    virtual std::uint32_t tickCount() = 0;
};

// The system's count (on Linux from a clock that keeps running across suspend).
TickSource& systemTickSource();

// The count of the source in use: the system's, unless a test has put its own in place.
std::uint32_t tickCount();
// nullptr puts the system's source back.
void setTickSource(TickSource* source);

} // namespace platform
