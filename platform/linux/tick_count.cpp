#include "platform/tick_count.h"

#include <ctime>

namespace platform {
namespace {

class BootClockTickSource final : public TickSource
{
public:
    std::uint32_t tickCount() override
    {
        timespec ts {};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        const auto ms
            = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }
};

} // namespace

TickSource& systemTickSource()
{
    static BootClockTickSource source;
    return source;
}

} // namespace platform
