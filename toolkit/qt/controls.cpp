#include <QLabel>
#include <QPushButton>

#include "toolkit/backend.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/qt/support.h"

namespace toolkit::qt {
namespace {

class Button final : public Control
{
public:
    Button(TButton& button, QWidget* parent)
        : Control(new QPushButton(parent))
    {
        widget()->setObjectName(toQString(button.Name()));
        // As on Windows, the focused button is the default one: Enter clicks it, as Space does.
        static_cast<QPushButton*>(widget())->setAutoDefault(true);
        QObject::connect(static_cast<QPushButton*>(widget()), &QPushButton::clicked, [&button] { button.Click(); });
    }

    void setText(std::u16string_view text) override { static_cast<QPushButton*>(widget())->setText(toQString(text)); }
};

class Label final : public Control
{
public:
    Label(const TLabel& label, QWidget* parent)
        : Control(new QLabel(parent))
    {
        widget()->setObjectName(toQString(label.Name()));
        auto* text = static_cast<QLabel*>(widget());
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    void setText(std::u16string_view text) override { static_cast<QLabel*>(widget())->setText(toQString(text)); }
};

} // namespace
} // namespace toolkit::qt

namespace toolkit::backend {

std::unique_ptr<Control> createButton(TButton& button, Form& parent)
{
    return std::make_unique<qt::Button>(button, qt::formWidget(parent));
}

std::unique_ptr<Control> createLabel(TLabel& label, Form& parent)
{
    return std::make_unique<qt::Label>(label, qt::formWidget(parent));
}

} // namespace toolkit::backend
