#include "toolkit/timer.h"

#include "toolkit/application.h"
#include "toolkit/internal.h"

TTimer::TTimer(TComponent* owner)
    : TComponent(owner)
    , m_handle(std::make_unique<toolkit::detail::TimerHandle>())
{
    // Precise: a coarse timer may fire up to 5% early or late, which would blur a 400 ms blink.
    m_handle->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_handle->timer, &QTimer::timeout, [this] {
        if (m_onTimer)
            Application->dispatch(m_onTimer, this);
    });
}

TTimer::~TTimer() = default;

void TTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    updateTimer();
}

void TTimer::setInterval(unsigned interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    updateTimer();
}

void TTimer::setOnTimer(TNotifyEvent handler)
{
    m_onTimer = std::move(handler);
    updateTimer();
}

void TTimer::updateTimer()
{
    m_handle->timer.stop();
    if (m_enabled && m_interval != 0 && m_onTimer)
        m_handle->timer.start(static_cast<int>(m_interval));
}

void TTimer::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Enabled")
        setEnabled(designBool(value, name));
    else if (name == u"Interval")
        setInterval(static_cast<unsigned>(designInt(value, name)));
    else if (name == u"OnTimer")
        setOnTimer(context.handler(value));
    else
        TComponent::setProperty(name, value, context);
}
