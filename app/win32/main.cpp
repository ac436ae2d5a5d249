#include "app/startup.h"

// The wide entry point of a -municode program; the program takes no command line.
int wmain()
{
    return runStartUp();
}
