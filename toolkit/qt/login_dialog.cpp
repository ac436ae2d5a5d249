#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "toolkit/backend.h"
#include "toolkit/qt/support.h"

namespace toolkit::backend {
namespace {

using Texts = LoginDialogTexts;

QLineEdit* makeEdit(const char* objectName)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(objectName));
    edit->setMaxLength(Texts::fieldLimit);
    return edit;
}

QString text(const char16_t* t)
{
    return QString::fromUtf16(t);
}

} // namespace

bool runLoginDialog(const LoginRequest& request, std::u16string& userName, std::u16string& password)
{
    using qt::fromQString;
    using qt::toQString;

    // No parent: the application owns the dialog, so it can come before the main window exists.
    QDialog dialog(nullptr,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("LoginDialog"));
    dialog.setWindowTitle(text(Texts::caption));
    dialog.setWindowModality(Qt::ApplicationModal);
    qt::keepAboveStayOnTopWindows(dialog);

    auto* databaseLabel = new QLabel(text(Texts::database));
    auto* databaseValue = new QLabel(toQString(request.databaseName));
    databaseValue->setObjectName(QStringLiteral("DatabaseName"));

    QLineEdit* user = makeEdit("UserName");
    user->setText(toQString(request.userName));
    QLineEdit* secret = makeEdit("Password");
    secret->setEchoMode(QLineEdit::Password);
    secret->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"

    auto* userLabel = new QLabel(text(Texts::userName));
    userLabel->setBuddy(user);
    auto* passwordLabel = new QLabel(text(Texts::password));
    passwordLabel->setBuddy(secret);

    auto* ok = new QPushButton(text(Texts::ok));
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(text(Texts::cancel));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    qt::setDialogButtonIcon(*ok, QStringLiteral("dialog-ok"));
    qt::setDialogButtonIcon(*cancel, QStringLiteral("dialog-cancel"));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole); // Esc rejects the dialog as well
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* database = new QHBoxLayout;
    database->addWidget(databaseLabel);
    database->addWidget(databaseValue, 1);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* fields = new QGridLayout;
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(user, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(secret, 1, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(database);
    layout->addWidget(line);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QWidget::setTabOrder(user, secret);
    QWidget::setTabOrder(secret, ok);
    QWidget::setTabOrder(ok, cancel);
    (request.focusPassword ? secret : user)->setFocus();

    dialog.adjustSize();
    // With its native window made, the frame's margins count where the platform knows them by now:
    // centred on the window as shown, not on its client area.
    dialog.winId();
    if (const QScreen* screen = dialog.screen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }

    if (request.whileWaiting)
        qt::afterFirstPaint(dialog, request.whileWaiting);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        userName = fromQString(user->text());
        password = fromQString(secret->text());
    }
    // The typed password lives no longer than it must in the widget.
    secret->clear();
    return accepted;
}

} // namespace toolkit::backend
