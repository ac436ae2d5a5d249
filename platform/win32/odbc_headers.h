#pragma once

// The Windows SDK's ODBC headers need the Windows types declared first.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>
