#include "toolkit/timer.h"

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/backend.h"

TTimer::TTimer(TComponent* owner)
    : TComponent(owner)
    , m_native(toolkit::backend::createTimer(*this))
{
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

bool TTimer::running() const
{
    return m_enabled && m_interval != 0 && m_onTimer;
}

void TTimer::tick()
{
    if (m_onTimer)
        Application->dispatch(m_onTimer, this);
}

void TTimer::updateTimer()
{
    m_native->stop();
    if (running())
        m_native->start(std::max(m_interval, kMinimumInterval));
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
