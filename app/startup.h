#pragma once

// The start-up sequence: the application object, its initialisation, the main window from its
// design, the message loop, and the end. Returns the program's exit code.
int runStartUp();
