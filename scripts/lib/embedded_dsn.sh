# shellcheck shell=bash
# The embedded default database. Source this file, then call prepare_embedded_data_source: when no
# data source "zuror8" is configured (a user or a system one), it creates the user data source
# "zuror8" on the SQLite 3 ODBC driver, with its database file and the ranklist table. An existing
# data source is never touched, whatever it points at. Quiet on success; safe to call every run.

# The stopwatch's folder among the user's data: $XDG_DATA_HOME/stopwatch, or ~/.local/share/stopwatch
# when XDG_DATA_HOME is unset, empty or relative (the base directory rules ignore a relative one).
stopwatch_data_dir()
{
    local data=${XDG_DATA_HOME:-}
    case $data in
    /*) ;;
    *) data=$HOME/.local/share ;;
    esac
    printf '%s\n' "$data/stopwatch"
}

prepare_embedded_data_source()
{
    local name=zuror8
    if ! command -v odbcinst >/dev/null 2>&1 || ! command -v sqlite3 >/dev/null 2>&1; then
        echo "stopwatch: odbcinst and sqlite3 are needed to set up the data source $name" >&2
        return 1
    fi
    # Sees the user's and the system's data sources alike.
    odbcinst -q -s -n "$name" >/dev/null 2>&1 && return 0

    # unixODBC finds the user's file by ODBCINI or the account's home, not by $HOME: ask it.
    local ini
    ini=$(odbcinst -j 2>/dev/null | sed -n 's/^USER DATA SOURCES\.*: *//p')
    if [ -z "$ini" ]; then
        echo "stopwatch: cannot tell where unixODBC keeps the user's data sources" >&2
        return 1
    fi

    local data
    data=$(stopwatch_data_dir)
    local db=$data/ranklist.db
    mkdir -p -- "$data" || return 1
    # localtime: SQLite's CURRENT_TIMESTAMP is UTC, the user reads local time.
    if ! sqlite3 -batch -init /dev/null "$db" \
        "CREATE TABLE IF NOT EXISTS ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT,
         time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT);"; then
        echo "stopwatch: cannot create the database $db" >&2
        return 1
    fi

    # Timeout: the driver's lock wait in ms (100 s by default) bounds how long a locked file can
    # freeze the window. StepAPI stays unset.
    {
        if [ -s "$ini" ] && [ -n "$(tail -c 1 -- "$ini")" ]; then
            echo
        fi
        printf '[%s]\nDescription=Stopwatch ranking list\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n' "$name" "$db"
    } >>"$ini" || {
        echo "stopwatch: cannot write the data source $name to $ini" >&2
        return 1
    }
}
