#include "platform/tick_count.h"

namespace platform {
namespace {
TickSource* g_source = nullptr;
} // namespace

std::uint32_t tickCount()
{
    return (g_source ? *g_source : systemTickSource()).tickCount();
}

void setTickSource(TickSource* source)
{
    g_source = source;
}

} // namespace platform
