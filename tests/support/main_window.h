#pragma once

// The real main window, made and shown as the program does it, over a data source of the test's own.

#include <QString>

#include <memory>
#include <vector>

#include "support/temp_data_source.h"
#include "toolkit/testing.h"

class TButton;

class MainWindow
{
public:
    // Creates Form1 with the login dialog answered with OK and shows it; false when any step failed.
    bool open();
    void close();

    // What the window shows, through the toolkit's test API.
    static QString reading();
    static QString title();
    static QString text(const TButton* button);
    static bool enabled(const TButton* button);

private:
    std::unique_ptr<TempDataSource> m_source;
};

using Boxes = std::vector<toolkit::testing::ModalAnswerer::Box>;

// Clicks a button of the window and returns the boxes it showed, each closed with OK when it came.
// The handlers run inside the click, so every box has come and gone when this returns.
Boxes clickAnsweringBoxes(TButton* button, int expectedBoxes);

inline QString q(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}
