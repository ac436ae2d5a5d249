#include "toolkit/button.h"

#include "toolkit/application.h"
#include "toolkit/backend.h"

TButton::TButton(TComponent* owner)
    : TControl(owner)
{
    setBounds(0, 0, 75, 25);
}

TButton::~TButton() = default;

toolkit::backend::Control& TButton::createNative(toolkit::backend::Form& parent)
{
    m_window = toolkit::backend::createButton(*this, parent);
    return *m_window;
}

void TButton::destroyNative()
{
    m_window.reset();
}

void TButton::showOwnState()
{
    native()->setText(m_caption);
}

void TButton::setCaption(const std::u16string& caption)
{
    m_caption = caption;
    if (native())
        native()->setText(caption);
}

void TButton::Click()
{
    if (m_onClick)
        Application->dispatch(m_onClick, this);
}

void TButton::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Caption")
        setCaption(designText(value, name));
    else if (name == u"OnClick")
        setOnClick(context.handler(value));
    else
        TControl::setProperty(name, value, context);
}
