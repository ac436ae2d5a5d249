#include "toolkit/label.h"

#include <QFontMetrics>
#include <QLabel>

#include "toolkit/internal.h"

using toolkit::detail::WidgetHandle;

namespace {
std::unique_ptr<WidgetHandle> makeLabel()
{
    auto handle = std::make_unique<WidgetHandle>();
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    handle->widget = label;
    return handle;
}
} // namespace

TLabel::TLabel(TComponent* owner)
    : TControl(owner, makeLabel())
{
}

void TLabel::setCaption(const std::u16string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    static_cast<QLabel*>(handle().widget.data())->setText(toolkit::detail::toQString(caption));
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
    if (!m_autoSize || loading())
        return;
    QWidget* widget = handle().widget;
    // An empty text is measured as one space, so an empty label keeps a small visible size.
    const QFontMetrics metrics(widget->font());
    const QSize size = m_caption.empty() ? QSize(metrics.horizontalAdvance(QLatin1Char(' ')), metrics.height())
                                         : widget->sizeHint();
    if (widget->size() != size)
        widget->resize(size);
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
