#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "platform/utf.h"
#include "toolkit/backend.h"
#include "toolkit/qt/support.h"

namespace toolkit::backend {

// Owned by the application, not by a window: the box can come before the main window exists.
void showMessageBox(const std::u16string& caption, const std::u16string& text, BoxIcon icon)
{
    QMessageBox box(icon == BoxIcon::error ? QMessageBox::Critical : QMessageBox::NoIcon, qt::toQString(caption),
        qt::toQString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    qt::setDialogButtonIcon(*box.button(QMessageBox::Ok), QStringLiteral("dialog-ok"));
    box.setWindowModality(Qt::ApplicationModal);
    qt::keepAboveStayOnTopWindows(box);
    box.exec();
}

void showFatalBox(const std::u16string& caption, const std::u16string& text)
{
    if (QCoreApplication::instance())
        showMessageBox(caption, text, BoxIcon::error);
    else
        std::fputs(platform::toUtf8(caption + u": " + text).c_str(), stderr);
}

} // namespace toolkit::backend
