#include "toolkit/dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "toolkit/application.h"
#include "toolkit/internal.h"

namespace {

// Owned by the application, not by a window: the box can come before the main window exists, and
// it blocks every window of the program while its own loop keeps the timers ticking.
void showBox(QMessageBox::Icon icon, const std::u16string& caption, const std::u16string& text)
{
    QMessageBox box(icon, toolkit::detail::toQString(caption), toolkit::detail::toQString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    toolkit::detail::keepAboveStayOnTopWindows(box);
    box.exec();
}

} // namespace

void ShowMessage(const std::u16string& text)
{
    showBox(QMessageBox::NoIcon, Application ? Application->Title() : std::u16string(), text);
}

void ShowErrorBox(const std::u16string& caption, const std::u16string& text)
{
    showBox(QMessageBox::Critical, caption, text);
}
