#include "toolkit/dialogs.h"

#include "toolkit/application.h"
#include "toolkit/backend.h"

void ShowMessage(const std::u16string& text)
{
    toolkit::backend::showMessageBox(
        Application ? Application->Title() : std::u16string(), text, toolkit::backend::BoxIcon::none);
}

void showErrorBox(const std::u16string& caption, const std::u16string& text)
{
    toolkit::backend::showMessageBox(caption, text, toolkit::backend::BoxIcon::error);
}
