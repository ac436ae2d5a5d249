// The program from start to close, as a user runs it: the login answered with OK, a run timed,
// paused, continued and ended, the reading recorded, the display cleared, the window closed.

#include <QTimer>

#include <cstdio>

#include "app/time.h"
#include "platform/code_page.h"
#include "support/temp_data_source.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using namespace toolkit::testing;

namespace {

void useAndClose()
{
    click(*Form1->B1);
    wait(300);
    click(*Form1->B2);
    wait(500); // a blink or two
    click(*Form1->B2);
    click(*Form1->B3);
    click(*Form1->B6);
    click(*Form1->B3);
    Form1->Close();
}

} // namespace

int main()
{
    TempDataSource source;
    source.execute(u"insert into ranklist(real_time) values('00:00:07')");
    platform::captureAnsiCodePage();
    const int code = runProgram([] {
        Application->Initialize();
        {
            ModalAnswerer answerer;
            answerer.then([](Modal& dialog) { dialog.clickOk(); });
            Application->CreateForm(Form1);
        }
        QTimer::singleShot(0, useAndClose);
        Application->Run();
    });
    // The session did reach the database: the reading recorded after the end is the second row.
    const auto rows = source.rows();
    if (code != 0 || rows.rowCount() != 2 || rows.cell(1, 2).size() != 8) {
        std::fprintf(stderr, "session: exit code %d, %zu rows\n", code, rows.rowCount());
        return 1;
    }
    return 0;
}
