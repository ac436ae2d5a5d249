#pragma once

// A bare Qt window with the same nine captioned widgets at the same places and fonts as the program's,
// and a 10 ms timer (the toolkit's floor, at which the program's Timer1 runs) that writes an HH:MM:SS
// reading into its label: the reference the program's window is measured against.

#include <QLabel>
#include <QTimer>
#include <QWidget>

class BareWindow : public QWidget
{
public:
    BareWindow();

    QLabel* label() const { return m_label; }
    void startClock();
    // One tick's work: read the clock, format the reading, set the label's text.
    void tick();

private:
    QLabel* m_label = nullptr;
    QTimer m_timer;
};
