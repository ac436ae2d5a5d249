#include "toolkit/button.h"

#include <QPushButton>

#include "toolkit/application.h"
#include "toolkit/internal.h"

using toolkit::detail::WidgetHandle;

namespace {
std::unique_ptr<WidgetHandle> makeButton()
{
    auto handle = std::make_unique<WidgetHandle>();
    handle->widget = new QPushButton;
    return handle;
}
} // namespace

TButton::TButton(TComponent* owner)
    : TControl(owner, makeButton())
{
    auto* button = static_cast<QPushButton*>(handle().widget.data());
    button->resize(75, 25);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (m_onClick)
            Application->dispatch(m_onClick, this);
    });
}

std::u16string TButton::Caption() const
{
    return m_caption;
}

void TButton::setCaption(const std::u16string& caption)
{
    m_caption = caption;
    static_cast<QPushButton*>(handle().widget.data())->setText(toolkit::detail::toQString(caption));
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
