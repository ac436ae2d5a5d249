#include "toolkit/form.h"

#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/backend.h"
#include "toolkit/control.h"

TForm::TForm(TComponent* owner)
    : TComponent(owner)
    , m_native(toolkit::backend::createForm(*this))
{
    m_font.setOnChange([this] {
        m_native->setFont(m_font);
        for (TControl* control : m_controls)
            control->parentFontChanged();
    });
    m_native->setFont(m_font);
}

TForm::~TForm()
{
    destroyComponents(); // the controls first, while their parent window still exists
}

void TForm::setCaption(const std::u16string& caption)
{
    m_caption = caption;
    m_native->setCaption(caption);
}

void TForm::setClientSize(int width, int height)
{
    m_clientWidth = width;
    m_clientHeight = height;
    m_native->setClientSize({ width, height });
}

void TForm::setFormStyle(TFormStyle style)
{
    if (style == m_formStyle)
        return;
    m_formStyle = style;
    m_native->setStayOnTop(style == TFormStyle::fsStayOnTop);
}

void TForm::setProperty(std::u16string_view name, const DesignValue& value, DesignContext& context)
{
    if (name == u"Caption")
        setCaption(designText(value, name));
    else if (name == u"ClientWidth")
        setClientSize(static_cast<int>(designInt(value, name)), m_clientHeight);
    else if (name == u"ClientHeight")
        setClientSize(m_clientWidth, static_cast<int>(designInt(value, name)));
    else if (name == u"Left" || name == u"Top")
        ; // the window system places a new window: the design's place is not used
    else if (name == u"Color")
        designColor(value, name); // the button face is the window's own colour on every backend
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
    // Scaling to the monitor is the backend's; what is left is the tab cycle.
    m_tabCycle.clear();
    for (TControl* control : m_controls)
        if (control->TabOrder() >= 0)
            m_tabCycle.push_back(control);
    std::stable_sort(
        m_tabCycle.begin(), m_tabCycle.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    m_tabOrderSet = true;
    if (m_handleAllocated)
        applyTabOrder();
}

void TForm::applyTabOrder()
{
    if (!m_tabOrderSet)
        return;
    std::vector<toolkit::backend::Control*> natives;
    for (TControl* control : m_tabCycle)
        natives.push_back(control->native());
    for (TControl* control : m_controls)
        control->native()->setTabStop(control->TabOrder() >= 0);
    m_native->setTabOrder(natives);
}

void TForm::doCreate()
{
    if (m_onCreate)
        Application->dispatch(m_onCreate, this);
}

void TForm::createHandle()
{
    if (m_handleAllocated)
        return;
    for (TControl* control : m_controls)
        control->createHandle();
    m_native->createHandle();
    m_handleAllocated = true;
    applyTabOrder();
}

void TForm::Show()
{
    createHandle();
    if (!m_shown) {
        // The first control of the tab cycle that can take the focus has it when the window opens.
        const auto first = std::find_if(m_tabCycle.begin(), m_tabCycle.end(),
            [](const TControl* control) { return control->Enabled() && control->Visible(); });
        if (first != m_tabCycle.end())
            (*first)->native()->setFocus();
        m_shown = true;
    }
    m_native->show();
}

void TForm::Close()
{
    m_native->close();
}

void TForm::nativeClosed()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::addControl(TControl* control)
{
    m_controls.push_back(control);
}

void TForm::removeControl(TControl* control)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    m_tabCycle.erase(std::remove(m_tabCycle.begin(), m_tabCycle.end(), control), m_tabCycle.end());
}
