#include "toolkit/control.h"

#include "toolkit/form.h"
#include "toolkit/internal.h"

TControl::TControl(TComponent* owner, std::unique_ptr<toolkit::detail::WidgetHandle> handle)
    : TComponent(owner)
    , m_handle(std::move(handle))
{
    m_font.setOnChange([this] { fontChanged(); });
    fontChanged();
}

TControl::~TControl()
{
    delete m_handle->widget.data(); // the parent window may have taken it with itself already
}

void TControl::setName(const std::u16string& name)
{
    TComponent::setName(name);
    m_handle->widget->setObjectName(toolkit::detail::toQString(name));
}

void TControl::setParent(TForm* parent)
{
    m_parent = parent;
    m_handle->widget->setParent(parent ? parent->handle().client : nullptr);
    if (parent) {
        m_font.assign(parent->Font());
        parent->addControl(this);
        m_handle->widget->show();
    }
}

int TControl::Left() const
{
    return m_handle->widget->x();
}

int TControl::Top() const
{
    return m_handle->widget->y();
}

int TControl::Width() const
{
    return m_handle->widget->width();
}

int TControl::Height() const
{
    return m_handle->widget->height();
}

void TControl::setBounds(int left, int top, int width, int height)
{
    m_handle->widget->setGeometry(left, top, width, height);
}

bool TControl::Enabled() const
{
    return m_handle->widget->isEnabled();
}

void TControl::setEnabled(bool enabled)
{
    m_handle->widget->setEnabled(enabled);
}

bool TControl::Visible() const
{
    return !m_handle->widget->isHidden();
}

void TControl::setVisible(bool visible)
{
    m_handle->widget->setVisible(visible);
}

void TControl::fontChanged()
{
    QWidget* widget = m_handle->widget;
    widget->setFont(toolkit::detail::toQFont(m_font));
    QPalette palette = widget->palette();
    const QColor color = toolkit::detail::toQColor(m_font.Color());
    // The disabled group keeps the style's greyed text, so a disabled button looks disabled.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

void TControl::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    QWidget* widget = m_handle->widget;
    if (name == u"Left")
        widget->move(static_cast<int>(designInt(value, name)), widget->y());
    else if (name == u"Top")
        widget->move(widget->x(), static_cast<int>(designInt(value, name)));
    else if (name == u"Width")
        widget->resize(static_cast<int>(designInt(value, name)), widget->height());
    else if (name == u"Height")
        widget->resize(widget->width(), static_cast<int>(designInt(value, name)));
    else if (name == u"TabOrder")
        m_tabOrder = static_cast<int>(designInt(value, name));
    else if (name == u"Enabled")
        setEnabled(designBool(value, name));
    else if (name == u"Visible")
        setVisible(designBool(value, name));
    else if (name == u"ParentFont")
        ; // the stored font values are applied either way
    else if (!applyFontProperty(m_font, name, value))
        TComponent::setProperty(name, value, context);
}
