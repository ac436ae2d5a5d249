#include "toolkit/label.h"

#include "toolkit/backend.h"

TLabel::TLabel(TComponent* owner)
    : TControl(owner)
{
}

TLabel::~TLabel() = default;

toolkit::backend::Control& TLabel::createNative(toolkit::backend::Form& parent)
{
    m_window = toolkit::backend::createLabel(*this, parent);
    return *m_window;
}

void TLabel::destroyNative()
{
    m_window.reset();
}

void TLabel::showOwnState()
{
    native()->setText(m_caption);
    native()->setTabStop(false);
    adjustBounds();
}

void TLabel::setCaption(const std::u16string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    if (native())
        native()->setText(caption);
    adjustBounds();
}

void TLabel::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    adjustBounds();
}

void TLabel::fontChanged()
{
    TControl::fontChanged();
    adjustBounds();
}

void TLabel::adjustBounds()
{
    // While the design is read the stored size stands.
    if (!m_autoSize || loading() || !native())
        return;
    // An empty text is measured as one space, so an empty label keeps a small visible size.
    const toolkit::backend::Size size = native()->textExtent(m_caption.empty() ? u" " : m_caption);
    if (size.width != Width() || size.height != Height())
        setBounds(Left(), Top(), size.width, size.height);
}

void TLabel::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Caption")
        setCaption(designText(value, name));
    else if (name == u"AutoSize")
        m_autoSize = designBool(value, name);
    else
        TControl::setProperty(name, value, context);
}
