#include "support/main_window.h"

#include "app/time.h"

using namespace toolkit::testing;

bool MainWindow::open()
{
    m_source = std::make_unique<TempDataSource>();
    return startMainWindow();
}

void MainWindow::close()
{
    closeMainWindow();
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
