#include "toolkit/control.h"

#include "toolkit/backend.h"
#include "toolkit/form.h"

TControl::TControl(TComponent* owner)
    : TComponent(owner)
{
    m_font.setOnChange([this] {
        // A font set on the control itself is its own from now on.
        m_parentFont = false;
        fontChanged();
    });
}

TControl::~TControl()
{
    if (m_parent)
        m_parent->removeControl(this);
}

void TControl::setParent(TForm* parent)
{
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->removeControl(this);
    if (m_native) {
        m_native = nullptr;
        destroyNative();
    }
    m_parent = parent;
    if (!parent)
        return;
    parent->addControl(this);
    if (m_parentFont)
        parentFontChanged();
    if (parent->HandleAllocated())
        createHandle();
}

void TControl::createHandle()
{
    if (m_native || !m_parent)
        return;
    m_native = &createNative(*m_parent->native());
    m_native->setBounds({ m_left, m_top, m_width, m_height });
    m_native->setEnabled(m_enabled);
    m_native->setFont(m_font);
    showOwnState();
    m_native->setVisible(m_visible);
}

void TControl::setBounds(int left, int top, int width, int height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    if (m_native)
        m_native->setBounds({ left, top, width, height });
}

void TControl::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_native)
        m_native->setEnabled(enabled);
}

void TControl::setVisible(bool visible)
{
    m_visible = visible;
    if (m_native)
        m_native->setVisible(visible);
}

void TControl::setParentFont(bool parentFont)
{
    m_parentFont = parentFont;
    if (parentFont)
        parentFontChanged();
}

void TControl::parentFontChanged()
{
    if (!m_parentFont || !m_parent)
        return;
    m_font.assign(m_parent->Font());
    // assign() marked the font as the control's own; it is still the parent's.
    m_parentFont = true;
}

void TControl::fontChanged()
{
    if (m_native)
        m_native->setFont(m_font);
}

void TControl::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Left")
        setBounds(static_cast<int>(designInt(value, name)), m_top, m_width, m_height);
    else if (name == u"Top")
        setBounds(m_left, static_cast<int>(designInt(value, name)), m_width, m_height);
    else if (name == u"Width")
        setBounds(m_left, m_top, static_cast<int>(designInt(value, name)), m_height);
    else if (name == u"Height")
        setBounds(m_left, m_top, m_width, static_cast<int>(designInt(value, name)));
    else if (name == u"TabOrder")
        m_tabOrder = static_cast<int>(designInt(value, name));
    else if (name == u"Enabled")
        setEnabled(designBool(value, name));
    else if (name == u"Visible")
        setVisible(designBool(value, name));
    else if (name == u"ParentFont")
        setParentFont(designBool(value, name));
    else if (!applyFontProperty(m_font, name, value))
        TComponent::setProperty(name, value, context);
}
