#pragma once

// Root passes every file-mode check, so a fault of a read-only folder or file cannot show as root.
// runStaged copies the running test into a program folder of its own under a fresh temp folder and
// runs the copy there, through setpriv as "nobody" when started as root, with a home, runtime and
// temp folder of its own. The copy finds STOPWATCH_FAULTS_STAGED set and runs the tests; the
// original waits, removes the temp folder and passes the copy's exit status on.

namespace faults {

bool isStaged();
int runStaged(int argc, char** argv);

} // namespace faults
