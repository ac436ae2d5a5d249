#include "platform/tick_count.h"

#include <windows.h>

namespace platform {
namespace {

class SystemTickSource final : public TickSource
{
public:
    std::uint32_t tickCount() override { return GetTickCount(); }
};

} // namespace

TickSource& systemTickSource()
{
    static SystemTickSource source;
    return source;
}

} // namespace platform
