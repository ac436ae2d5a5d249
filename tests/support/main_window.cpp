#include "support/main_window.h"

#include "app/time.h"
#include "toolkit/application.h"

using namespace toolkit::testing;

bool MainWindow::open()
{
    m_source = std::make_unique<TempDataSource>();
    ModalAnswerer login;
    login.then([](Modal& dialog) { dialog.clickOk(); });
    Application->CreateForm(Form1);
    if (!login.done() || !Form1)
        return false;
    Form1->Show();
    return waitUntilShown(*Form1);
}

void MainWindow::close()
{
    delete Form1;
    Form1 = nullptr;
    m_source.reset();
}

QString MainWindow::reading()
{
    return q(shownText(*Form1->L1));
}

QString MainWindow::title()
{
    return q(shownTitle(*Form1));
}

QString MainWindow::text(const TButton* button)
{
    return q(shownText(*button));
}

bool MainWindow::enabled(const TButton* button)
{
    return shownEnabled(*button);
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
