#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include "toolkit/backend.h"
#include "toolkit/form.h"
#include "toolkit/qt/support.h"

namespace toolkit::qt {
namespace {

class FormWidget final : public QWidget
{
public:
    explicit FormWidget(TForm& form)
        : m_form(form)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted())
            m_form.nativeClosed();
    }

private:
    TForm& m_form;
};

class Form final : public backend::Form
{
public:
    explicit Form(TForm& form)
        : m_window(new FormWidget(form))
    {
    }
    ~Form() override { delete m_window.data(); }

    QWidget* window() const { return m_window; }

    void setCaption(std::u16string_view caption) override { m_window->setWindowTitle(toQString(caption)); }
    void setClientSize(const backend::Size& size) override { m_window->resize(size.width, size.height); }
    void setFont(const TFont& font) override { m_window->setFont(toQFont(font)); }
    void setStayOnTop(bool stayOnTop) override
    {
        const bool wasVisible = m_window->isVisible();
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
        if (wasVisible) {
            // Changing a flag re-creates the native window hidden; show it again where it was, unactivated.
            const bool noActivate = m_window->testAttribute(Qt::WA_ShowWithoutActivating);
            m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
            m_window->show();
            m_window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        }
    }
    void setTabOrder(const std::vector<backend::Control*>& cycle) override
    {
        for (std::size_t i = 1; i < cycle.size(); ++i)
            QWidget::setTabOrder(controlWidget(*cycle[i - 1]), controlWidget(*cycle[i]));
    }
    void createHandle() override { m_window->winId(); }
    void show() override { m_window->show(); }
    void close() override { m_window->close(); }

private:
    QPointer<FormWidget> m_window;
};

} // namespace

QWidget* formWidget(backend::Form& form)
{
    return static_cast<Form&>(form).window();
}

} // namespace toolkit::qt

namespace toolkit::backend {

std::unique_ptr<Form> createForm(TForm& form)
{
    return std::make_unique<qt::Form>(form);
}

} // namespace toolkit::backend
