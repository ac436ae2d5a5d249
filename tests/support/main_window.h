#pragma once

// The real main window for QtTest programs, made and shown as the program does it, over a data source
// of the test's own (TempDataSource), with what the window shows as QStrings.

#include <QString>

#include <memory>
#include <string>

#include "support/started_window.h"
#include "support/temp_data_source.h"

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

inline QString q(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}
