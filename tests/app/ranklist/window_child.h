#pragma once

// One start of the whole window in a process of its own, driven by a small script:
//   <test> --child LOGINS ACTIONS
// LOGINS answers the login dialogs in order, comma-separated (once used up, Cancel):
//   ok | enter | cancel | esc | wrong, each optionally after one probe: probe+ok, blink+ok, tick+ok
//   ok and enter type $RANKLIST_PASSWORD, and $RANKLIST_USER when that is set
// ACTIONS run once the window is shown, space-separated:
//   run | pause | end (B1, B2, B3) | b6 | tick=MS (the fake tick count moves on) | wait=READING
//   stop | start (the MariaDB test server, through $STOPWATCH_TEST_MARIADB_CONTROL)
// Every modal window is recorded and answered; the report is one JSON line after "REPORT ".

inline constexpr char kChildArgument[] = "--child";
inline constexpr char kReportPrefix[] = "REPORT ";

int runWindowChild(const char* logins, const char* actions);
