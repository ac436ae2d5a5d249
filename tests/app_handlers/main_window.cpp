#include "main_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/time.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

bool MainWindow::open()
{
    m_source = std::make_unique<TempDataSource>();
    ModalAnswerer login;
    login.then([](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    Application->CreateForm(Form1);
    if (!login.done() || !Form1)
        return false;
    Form1->Show();
    return QTest::qWaitForWindowExposed(toolkit::testing::window(*Form1));
}

void MainWindow::close()
{
    delete Form1;
    Form1 = nullptr;
    m_source.reset();
}

QPushButton* MainWindow::button(TButton* b) { return static_cast<QPushButton*>(toolkit::testing::widget(*b)); }

QString MainWindow::reading() { return static_cast<QLabel*>(toolkit::testing::widget(*Form1->L1))->text(); }

QString MainWindow::title() { return toolkit::testing::window(*Form1)->windowTitle(); }

QList<ModalAnswerer::Box> clickAnsweringBoxes(TButton* b, int expectedBoxes)
{
    QList<ModalAnswerer::Box> seen;
    ModalAnswerer answerer;
    // Spare answers: boxes a faulty handler adds are recorded and closed too, never left blocking.
    for (int i = 0; i < expectedBoxes + 3; ++i)
        answerer.thenAcceptBox(&seen);
    QTest::mouseClick(MainWindow::button(b), Qt::LeftButton);
    return seen;
}
