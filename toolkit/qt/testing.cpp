#include "toolkit/testing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <deque>

#include "toolkit/button.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/qt/support.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/timer.h"

namespace toolkit::qt {
QTimer* qtTimer(backend::Timer& timer);
}

namespace toolkit::testing {
namespace {

using qt::fromQString;
using qt::toQString;

Bounds toBounds(const QRect& rect)
{
    return { rect.x(), rect.y(), rect.width(), rect.height() };
}

TColor toColor(const QColor& color)
{
    return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8
        | static_cast<TColor>(color.blue()) << 16;
}

QAbstractItemView* gridView(const TDBGrid& grid)
{
    return static_cast<QAbstractItemView*>(qtWidget(grid));
}

class QtModal final : public Modal
{
public:
    explicit QtModal(QWidget* widget)
        : m_widget(widget)
    {
    }

    QWidget* widget() const { return m_widget; }

    ModalKind kind() const override
    {
        if (qobject_cast<QMessageBox*>(m_widget))
            return ModalKind::box;
        if (m_widget && m_widget->objectName() == QLatin1String("LoginDialog"))
            return ModalKind::login;
        return ModalKind::other;
    }
    std::u16string caption() const override { return fromQString(m_widget->windowTitle()); }
    std::u16string text() const override
    {
        auto* box = qobject_cast<QMessageBox*>(m_widget);
        return box ? fromQString(box->text()) : std::u16string();
    }
    BoxIcon icon() const override
    {
        auto* box = qobject_cast<QMessageBox*>(m_widget);
        if (!box || box->icon() == QMessageBox::NoIcon)
            return BoxIcon::none;
        return box->icon() == QMessageBox::Critical ? BoxIcon::error : BoxIcon::other;
    }
    int buttonCount() const override { return static_cast<int>(m_widget->findChildren<QPushButton*>().size()); }
    bool onTop() const override { return m_widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    bool open() const override { return m_widget && m_widget->isVisible(); }
    void accept() override
    {
        if (auto* dialog = qobject_cast<QDialog*>(m_widget))
            dialog->accept();
        else
            m_widget->close();
    }
    void close() override { m_widget->close(); }

    std::u16string fieldText(LoginField field) const override
    {
        if (field == LoginField::databaseName)
            return fromQString(m_widget->findChild<QLabel*>(QStringLiteral("DatabaseName"))->text());
        return fromQString(edit(field)->text());
    }
    std::u16string shownFieldText(LoginField field) const override
    {
        if (field == LoginField::databaseName)
            return fieldText(field);
        return fromQString(edit(field)->displayText());
    }
    void setFieldText(LoginField field, const std::u16string& text) override { edit(field)->setText(toQString(text)); }
    void type(LoginField field, const std::u16string& text) override { QTest::keyClicks(edit(field), toQString(text)); }
    LoginField focusedField() const override
    {
        const QWidget* focus = m_widget->focusWidget();
        if (focus == edit(LoginField::userName))
            return LoginField::userName;
        if (focus == edit(LoginField::password))
            return LoginField::password;
        return LoginField::databaseName;
    }
    void clickOk() override { QTest::mouseClick(button("OKButton"), Qt::LeftButton); }
    void clickCancel() override { QTest::mouseClick(button("CancelButton"), Qt::LeftButton); }
    void pressEnter() override
    {
        QTest::keyClick(m_widget->focusWidget() ? m_widget->focusWidget() : m_widget.data(), Qt::Key_Return);
    }
    void pressEscape() override
    {
        QTest::keyClick(m_widget->focusWidget() ? m_widget->focusWidget() : m_widget.data(), Qt::Key_Escape);
    }

private:
    QLineEdit* edit(LoginField field) const
    {
        return m_widget->findChild<QLineEdit*>(
            field == LoginField::userName ? QStringLiteral("UserName") : QStringLiteral("Password"));
    }
    QPushButton* button(const char* name) const { return m_widget->findChild<QPushButton*>(QLatin1String(name)); }

    QPointer<QWidget> m_widget;
};

} // namespace

QWidget* qtWidget(const TControl& control)
{
    // Made with its form's window: a test that asks before the form is shown makes it, hidden.
    if (!control.native() && control.Parent())
        control.Parent()->createHandle();
    return qt::controlWidget(*control.native());
}

QWidget* qtWindow(const TForm& form)
{
    return qt::formWidget(*form.native());
}

QTimer* qtTimer(const TTimer& timer)
{
    return qt::qtTimer(timer.native());
}

QWidget* qtModal(const Modal& modal)
{
    return static_cast<const QtModal&>(modal).widget();
}

std::u16string shownText(const TControl& control)
{
    const QWidget* widget = qtWidget(control);
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return fromQString(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return fromQString(label->text());
    return {};
}

TColor shownTextColor(const TControl& control)
{
    const QWidget* widget = qtWidget(control);
    const auto role = qobject_cast<const QAbstractButton*>(widget) ? QPalette::ButtonText : QPalette::WindowText;
    return toColor(widget->palette().color(QPalette::Active, role));
}

Bounds shownBounds(const TControl& control)
{
    return toBounds(qtWidget(control)->geometry());
}

bool shownEnabled(const TControl& control)
{
    return qtWidget(control)->isEnabled();
}

bool shownVisible(const TControl& control)
{
    return qtWidget(control)->isVisible();
}

void click(TButton& button)
{
    QTest::mouseClick(qtWidget(button), Qt::LeftButton);
}

const TControl* focusedControl(const TForm& form)
{
    const QWidget* focus = qtWindow(form)->focusWidget();
    for (const TControl* control : form.controls())
        if (control->native() && qtWidget(*control) == focus)
            return control;
    return nullptr;
}

void pressKey(const TForm& form, Key key)
{
    QWidget* window = qtWindow(form);
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    switch (key) {
    case Key::enter:
        QTest::keyClick(target, Qt::Key_Return);
        break;
    case Key::space:
        QTest::keyClick(target, Qt::Key_Space);
        break;
    case Key::tab:
        QTest::keyClick(target, Qt::Key_Tab);
        break;
    case Key::escape:
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    }
}

bool nativeWindowExists(const TForm& form)
{
    const QWindow* window = qtWindow(form)->windowHandle();
    return window && window->handle();
}

std::u16string shownTitle(const TForm& form)
{
    return fromQString(qtWindow(form)->windowTitle());
}

bool shownOnTop(const TForm& form)
{
    return qtWindow(form)->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool shownOnScreen(const TForm& form)
{
    return qtWindow(form)->isVisible();
}

Bounds shownClientArea(const TForm& form)
{
    return toBounds(qtWindow(form)->geometry());
}

bool waitUntilShown(const TForm& form)
{
    return QTest::qWaitForWindowExposed(qtWindow(form));
}

bool nativeTimerRunning(const TTimer& timer)
{
    return qtTimer(timer)->isActive();
}

unsigned nativeTimerInterval(const TTimer& timer)
{
    return static_cast<unsigned>(qtTimer(timer)->interval());
}

void fireTimer(TTimer& timer)
{
    QMetaObject::invokeMethod(qtTimer(timer), "timeout", Qt::DirectConnection);
}

int shownRowCount(const TDBGrid& grid)
{
    return gridView(grid)->model()->rowCount();
}

std::u16string shownColumnTitle(const TDBGrid& grid, int column)
{
    return fromQString(gridView(grid)->model()->headerData(column, Qt::Horizontal).toString());
}

int shownColumnWidth(const TDBGrid& grid, int column)
{
    return static_cast<QTableView*>(gridView(grid))->columnWidth(column);
}

std::u16string shownCell(const TDBGrid& grid, int row, int column)
{
    const QAbstractItemModel* model = gridView(grid)->model();
    return fromQString(model->index(row, column).data().toString());
}

bool cellEditable(const TDBGrid& grid, int row, int column)
{
    const QAbstractItemView* view = gridView(grid);
    const QModelIndex index = view->model()->index(row, column);
    return (view->model()->flags(index) & Qt::ItemIsEditable)
        && view->editTriggers() != QAbstractItemView::NoEditTriggers;
}

void processEvents()
{
    QCoreApplication::processEvents();
}

void wait(int milliseconds)
{
    QTest::qWait(milliseconds);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    return QTest::qWaitFor(condition, timeoutMilliseconds);
}

struct ModalAnswerer::State
{
    QTimer poll;
    std::deque<Answer> answers;
    // Guarded: the next box is often made at the address of the last one, which is gone by then.
    QPointer<QWidget> last;

    void check()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last || !modal->isVisible() || answers.empty())
            return;
        last = modal;
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (answers.empty())
            poll.stop();
        QtModal seen(modal);
        answer(seen);
    }
};

ModalAnswerer::ModalAnswerer()
    : m_state(std::make_unique<State>())
{
    m_state->poll.setInterval(5);
    QObject::connect(&m_state->poll, &QTimer::timeout, [state = m_state.get()] { state->check(); });
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::then(Answer answer)
{
    m_state->answers.push_back(std::move(answer));
    m_state->poll.start();
}

bool ModalAnswerer::done() const
{
    return m_state->answers.empty();
}

} // namespace toolkit::testing
