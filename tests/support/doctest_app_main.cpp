#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include "toolkit/application.h"

// The cases of a window test share the one application object, as the program's handlers do.
int main(int argc, char** argv)
{
    TApplication application;
    doctest::Context context(argc, argv);
    return context.run();
}
