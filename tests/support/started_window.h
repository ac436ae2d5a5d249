#pragma once

// The program's main window for a test, started as the program starts it: CreateForm with the login
// dialog answered with OK, then Show. The data source is the test's (TestDataSource, TempDataSource).

#include <vector>

#include "toolkit/testing.h"

class TButton;

// False when any step failed: no login dialog, no Form1, no window on the screen.
bool startMainWindow();
void closeMainWindow();

using Boxes = std::vector<toolkit::testing::ModalAnswerer::Box>;

// Clicks a button of the window and returns the boxes it showed, each closed with OK when it came.
// The handlers run inside the click, so every box has come and gone when this returns.
Boxes clickAnsweringBoxes(TButton* button, int expectedBoxes);
