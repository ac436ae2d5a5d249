#include "support/started_window.h"

#include "app/time.h"
#include "toolkit/application.h"

using namespace toolkit::testing;

bool startMainWindow()
{
    ModalAnswerer login;
    login.then([](Modal& dialog) { dialog.clickOk(); });
    Application->CreateForm(Form1);
    if (!login.done() || !Form1)
        return false;
    Form1->Show();
    return waitUntilShown(*Form1);
}

void closeMainWindow()
{
    delete Form1;
    Form1 = nullptr;
}

Boxes clickAnsweringBoxes(TButton* button, int expectedBoxes)
{
    Boxes seen;
    ModalAnswerer answerer;
    // Spare answers: boxes a faulty handler adds are recorded and closed too, never left blocking.
    for (int i = 0; i < expectedBoxes + 3; ++i)
        answerer.thenAcceptBox(&seen);
    click(*button);
    return seen;
}
