#include "app/startup.h"

#include "app/time.h"
#include "platform/code_page.h"
#include "toolkit/application.h"

int runStartUp()
{
    // Before the application object: a later Qt switches a non-UTF-8 locale to UTF-8 when it is made.
    platform::captureAnsiCodePage();
    return runProgram([] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}
