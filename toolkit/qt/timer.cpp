#include <QTimer>

#include "toolkit/backend.h"
#include "toolkit/timer.h"

namespace toolkit::qt {
namespace {

class Timer final : public backend::Timer
{
public:
    explicit Timer(TTimer& timer)
    {
        // Precise: a coarse timer may fire up to 5% early or late, which would blur a 400 ms blink.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [&timer] { timer.tick(); });
    }

    void start(unsigned interval) override { m_timer.start(static_cast<int>(interval)); }
    void stop() override { m_timer.stop(); }

    QTimer& timer() { return m_timer; }

private:
    QTimer m_timer;
};

} // namespace

QTimer* qtTimer(backend::Timer& timer)
{
    return &static_cast<Timer&>(timer).timer();
}

} // namespace toolkit::qt

namespace toolkit::backend {

std::unique_ptr<Timer> createTimer(TTimer& timer)
{
    return std::make_unique<qt::Timer>(timer);
}

} // namespace toolkit::backend
