#include "toolkit/component.h"

#include <algorithm>

#include "platform/exceptions.h"

TComponent::TComponent(TComponent* owner)
    : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    destroyComponents();
    if (m_owner)
        m_owner->removeComponent(this);
}

void TComponent::setName(const std::u16string& name)
{
    m_name = name;
}

void TComponent::setProperty(std::u16string_view name, const DesignValue&, DesignContext&)
{
    if (name == u"Left" || name == u"Top")
        return; // a non-visual component's design position has no effect at run time
    unknownProperty(className(), name);
}

void TComponent::loaded()
{
}

void TComponent::destroyComponents()
{
    while (!m_components.empty())
        delete m_components.back(); // its destructor takes it off the list
}

void TComponent::removeComponent(TComponent* component)
{
    m_components.erase(std::remove(m_components.begin(), m_components.end(), component), m_components.end());
}
