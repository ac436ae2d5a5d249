#include "toolkit/form.h"

#include <QCloseEvent>

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/control.h"
#include "toolkit/internal.h"

namespace toolkit::detail {

FormWidget::FormWidget(TForm* form)
    : m_form(form)
{
}

void FormWidget::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && Application && Application->MainForm() == m_form)
        Application->Terminate();
}

} // namespace toolkit::detail

TForm::TForm(TComponent* owner)
    : TComponent(owner)
    , m_handle(std::make_unique<toolkit::detail::FormHandle>())
{
    m_handle->window = new toolkit::detail::FormWidget(this);
    m_handle->client = m_handle->window;
    m_font.setOnChange([this] { m_handle->window->setFont(toolkit::detail::toQFont(m_font)); });
    m_handle->window->setFont(toolkit::detail::toQFont(m_font));
}

TForm::~TForm()
{
    destroyComponents(); // the controls first, while their parent window still exists
    delete m_handle->window.data();
}

std::u16string TForm::Caption() const
{
    return toolkit::detail::fromQString(m_handle->window->windowTitle());
}

void TForm::setCaption(const std::u16string& caption)
{
    m_handle->window->setWindowTitle(toolkit::detail::toQString(caption));
}

int TForm::ClientWidth() const
{
    return m_handle->client->width();
}

int TForm::ClientHeight() const
{
    return m_handle->client->height();
}

void TForm::setClientSize(int width, int height)
{
    m_handle->window->resize(width, height);
}

void TForm::setFormStyle(TFormStyle style)
{
    if (style == m_formStyle)
        return;
    m_formStyle = style;
    QWidget* window = m_handle->window;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, style == TFormStyle::fsStayOnTop);
    if (wasVisible) {
        // Changing a flag re-creates the native window hidden; show it again where it was, unactivated.
        const bool noActivate = window->testAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
    }
}

void TForm::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    QWidget* window = m_handle->window;
    if (name == u"Caption")
        setCaption(designText(value, name));
    else if (name == u"ClientWidth")
        window->resize(static_cast<int>(designInt(value, name)), window->height());
    else if (name == u"ClientHeight")
        window->resize(window->width(), static_cast<int>(designInt(value, name)));
    else if (name == u"Left" || name == u"Top")
        ; // the window system places a new window: the design's place is not used
    else if (name == u"Color")
        designColor(value, name); // the button face is the palette's window colour already
    else if (applyFontProperty(m_font, name, value))
        ;
    else if (name == u"PixelsPerInch" || name == u"TextHeight" || name == u"OldCreateOrder")
        ; // sizes are pixels at 96 dpi, and OnCreate always fires once construction is complete
    else if (name == u"OnCreate")
        m_onCreate = context.handler(value);
    else
        TComponent::setProperty(name, value, context);
}

void TForm::loaded()
{
    // Scaling to the monitor is Qt's high-dpi scaling; what is left is the tab cycle.
    applyTabOrder();
}

void TForm::applyTabOrder()
{
    std::vector<TControl*> cycle;
    for (TControl* control : m_controls)
        if (control->TabOrder() >= 0)
            cycle.push_back(control);
    std::stable_sort(cycle.begin(), cycle.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (size_t i = 1; i < cycle.size(); ++i)
        QWidget::setTabOrder(cycle[i - 1]->handle().widget, cycle[i]->handle().widget);
    m_tabCycle = std::move(cycle);
    for (TControl* control : m_controls)
        if (control->TabOrder() < 0)
            control->handle().widget->setFocusPolicy(Qt::NoFocus);
}

void TForm::doCreate()
{
    if (m_onCreate)
        Application->dispatch(m_onCreate, this);
}

void TForm::createHandle()
{
    m_handle->window->winId();
}

bool TForm::handleAllocated() const
{
    return m_handle->window->testAttribute(Qt::WA_WState_Created);
}

void TForm::Show()
{
    QWidget* window = m_handle->window;
    if (!window->focusWidget()) {
        // The first control of the tab cycle that can take the focus has it when the window opens.
        for (TControl* control : m_tabCycle) {
            if (control->Enabled() && control->Visible()) {
                control->handle().widget->setFocus(Qt::ActiveWindowFocusReason);
                break;
            }
        }
    }
    window->show();
}

void TForm::Close()
{
    m_handle->window->close();
}

void TForm::addControl(TControl* control)
{
    m_controls.push_back(control);
}
