#pragma once

// unixODBC's headers stand alone.
#include <sql.h>
#include <sqlext.h>
