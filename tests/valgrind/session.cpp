// The program from start to close, as a user runs it: the login answered with OK, a run timed,
// paused, continued and ended, the reading recorded, the display cleared, the window closed.

#include <cstdio>

#include "app/time.h"
#include "platform/code_page.h"
#include "support/test_data_source.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"
#include "toolkit/timer.h"

using namespace toolkit::testing;

namespace {

void useAndClose()
{
    click(*Form1->B1);
    // Under memcheck the first tick can take a while: the run is timed once it shows a reading.
    waitFor([] { return Form1->L1->Caption().size() == 8; }, 20000);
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
    TestDataSource source;
    source.execute(u"insert into ranklist(real_time) values('00:00:07')");
    platform::captureAnsiCodePage();
    const int code = runProgram([] {
        Application->Initialize();
        {
            ModalAnswerer answerer;
            answerer.then([](Modal& dialog) { dialog.clickOk(); });
            Application->CreateForm(Form1);
        }
        // The session starts from inside the message loop, as the user's clicks come.
        TTimer session(nullptr);
        session.setInterval(10);
        session.setOnTimer([&session](TObject*) {
            session.setEnabled(false);
            useAndClose();
        });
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
