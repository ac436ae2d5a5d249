#pragma once

// The real main window, made and shown as the program does it, over a data source of the test's own.

#include <QList>
#include <QPushButton>
#include <QString>

#include <memory>

#include "../common/modal.h"
#include "../common/temp_data_source.h"

class TButton;

class MainWindow
{
public:
    // Creates Form1 with the login dialog answered with OK and shows it; false when any step failed.
    bool open();
    void close();

    static QPushButton* button(TButton* b);
    static QString reading();
    static QString title();

private:
    std::unique_ptr<TempDataSource> m_source;
};

// Clicks a button of the window and returns the boxes it showed, each closed with OK when it came.
// The handlers run inside the click, so every box has come and gone when this returns.
QList<ModalAnswerer::Box> clickAnsweringBoxes(TButton* b, int expectedBoxes);
