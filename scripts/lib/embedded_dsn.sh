# shellcheck shell=bash
# The embedded default database, and the user's data folder it lives in. Source this file, then call
# prepare_embedded_data_source: when no data source "zuror8" is configured (a user or a system one),
# it creates the user data source "zuror8" on the SQLite 3 ODBC driver, with its database file and the
# ranklist table. An existing data source is never touched, whatever it points at. Safe to call every
# run, and from several starts at once. The functions print why they failed on stdout, for the caller
# to tell as it sees fit, and nothing on success.

EMBEDDED_DATA_SOURCE=zuror8

# stopwatch_data_dir: prints the stopwatch's folder among the user's data: $XDG_DATA_HOME/stopwatch, or
# ~/.local/share/stopwatch when XDG_DATA_HOME is unset, empty or relative (the base directory rules
# ignore a relative one).
stopwatch_data_dir()
{
    local data=${XDG_DATA_HOME:-}
    if [[ $data != /* ]]; then
        case ${HOME:-} in
        /*) data=$HOME/.local/share ;;
        '')
            echo "HOME is not set"
            return 1
            ;;
        *)
            echo "HOME ($HOME) is not an absolute path"
            return 1
            ;;
        esac
    fi
    # The path goes into ~/.odbc.ini, one line a key, and into messages.
    if [[ $data == *[[:cntrl:]]* ]]; then
        echo "the data folder's path ($(printf '%q' "$data")) holds a control character"
        return 1
    fi
    printf '%s\n' "$data/stopwatch"
}

# _group_is_users_own GID UID: the group has the user as its one member, by primary group or by the
# group's list, as a private group of the user's has (Debian's OpenSSH lets such a group write too).
_group_is_users_own()
{
    local gid=$1 uid=$2 entry members name
    entry=$(getent group "$gid") || return 1
    members=${entry##*:}
    name=$(id -un "$uid" 2>/dev/null) || return 1
    [ -z "$members" ] || [ "$members" = "$name" ] || return 1
    getent passwd | awk -F: -v gid="$gid" -v uid="$uid" -v listed="$members" '
        $4 == gid { if ($3 != uid) other = 1; else own = 1 }
        END { exit other || !(own || listed != "") }'
}

# _folder_is_safe UID DIR FACTS [above]: DIR (or what it links to), of which stat tells FACTS
# (type|owner|group|mode), is a folder owned by the user or root that nobody else may write; above
# DIR's own folder, a sticky one (/tmp) will do, since nobody else may rename or remove what the user
# owns in it. Prints why not.
_folder_is_safe()
{
    local uid=$1 dir=$2 above=${4:-} type owner group mode
    IFS='|' read -r type owner group mode <<<"$3"
    if [ "$type" != directory ]; then
        echo "$dir is a $type, not a folder"
        return 1
    fi
    if [ "$owner" != "$uid" ] && [ "$owner" != 0 ]; then
        echo "$dir belongs to $(id -un "$owner" 2>/dev/null || echo "user $owner"), not to you"
        return 1
    fi
    if [ -n "$above" ] && (((8#$mode & 8#1000) != 0)); then
        return 0
    fi
    if (((8#$mode & 8#002) != 0)); then
        echo "$dir may be written by everyone"
        return 1
    fi
    if (((8#$mode & 8#020) != 0)) && ! _group_is_users_own "$group" "$uid"; then
        local group_name
        group_name=$(getent group "$group" | cut -d: -f1)
        echo "$dir may be written by the group ${group_name:-$group}"
        return 1
    fi
}

# _folders_up_are_safe UID PATH HOME...: PATH and each folder above it, up to one of the HOMEs or /,
# with one stat for all (a start runs this on every folder of two paths).
_folders_up_are_safe()
{
    local uid=$1 at=$2 folders=() facts=() home
    shift 2
    while :; do
        folders+=("$at")
        [ "$at" != / ] || break
        for home in "$@"; do
            [ "$at" != "$home" ] || break 2
        done
        at=${at%/*}
        at=${at:-/}
    done
    mapfile -t facts < <(stat -L -c '%F|%u|%g|%a' -- "${folders[@]}" 2>/dev/null)
    local i fact out above=""
    for i in "${!folders[@]}"; do
        fact=${facts[i]:-}
        if [ "${#facts[@]}" -ne "${#folders[@]}" ]; then
            # One was not seen: each on its own, to say which and why.
            fact=$(stat -L -c '%F|%u|%g|%a' -- "${folders[i]}" 2>&1) || {
                echo "${folders[i]} cannot be examined (${fact##*: })"
                return 1
            }
        fi
        _folder_is_safe "$uid" "${folders[i]}" "$fact" $above || return 1
        above=above
    done
}

# private_folder DIR: makes DIR (an absolute path) and the folders it lacks, for the user's eyes only
# (0700), then checks, as OpenSSH's StrictModes does, every folder up to the home folder (or to / for a
# DIR outside it): whoever may change one of them could swap what DIR holds. Those are the folders the
# path names, each with the links it holds, and those of its real path, where the links lead. Prints
# why not.
private_folder()
{
    local dir=$1 out uid real home=""
    uid=$(id -u)
    out=$( (umask 077 && mkdir -p -- "$dir") 2>&1) || {
        echo "$dir cannot be made (${out##*: })"
        return 1
    }
    real=$(realpath -e -- "$dir" 2>&1) || {
        echo "$dir cannot be resolved (${real##*: })"
        return 1
    }
    local real_home=""
    if [[ ${HOME:-} == /* ]]; then
        home=${HOME%/}
        real_home=$(realpath -e -- "$HOME" 2>/dev/null) || real_home=$home
    fi
    _folders_up_are_safe "$uid" "$dir" ${home:+"$home" "$real_home"} &&
        _folders_up_are_safe "$uid" "$real" ${home:+"$real_home"}
}

# under_lock DIR COMMAND...: runs COMMAND in a subshell that holds DIR's lock, so that starts at the
# same time take turns; prints why not when the lock cannot be had.
under_lock()
{
    local dir=$1
    shift
    (
        exec 8<"$dir" || {
            echo "$dir cannot be opened"
            exit 1
        }
        flock -w 60 8 || {
            echo "another start has held $dir for a minute"
            exit 1
        }
        "$@"
    )
}

_data_source_exists()
{
    # Sees the user's and the system's data sources alike.
    odbcinst -q -s -n "$EMBEDDED_DATA_SOURCE" >/dev/null 2>&1
}

# _create_embedded_data_source DATA: under DATA's lock, the data source and its database in DATA,
# unless another start has made it meanwhile.
_create_embedded_data_source()
{
    local data=$1
    _data_source_exists && return 0
    # unixODBC finds the user's file by ODBCINI or the account's home, not by $HOME: ask it.
    local ini
    ini=$(odbcinst -j 2>/dev/null | sed -n 's/^USER DATA SOURCES\.*: *//p')
    if [ -z "$ini" ]; then
        echo "unixODBC does not tell where it keeps the user's data sources"
        return 1
    fi
    local db=$data/ranklist.db out
    # stopwatch_data_dir refuses such a path already; this is the last look before a line-based file.
    if [[ $db == *[[:cntrl:]]* ]]; then
        echo "the database's path holds a control character"
        return 1
    fi
    # localtime: SQLite's CURRENT_TIMESTAMP is UTC, the user reads local time.
    if ! out=$(sqlite3 -batch -init /dev/null "$db" \
        "CREATE TABLE IF NOT EXISTS ranklist(id INTEGER PRIMARY KEY AUTOINCREMENT,
         time TEXT DEFAULT (datetime('now','localtime')), real_time TEXT);" 2>&1); then
        echo "the database $db cannot be created: ${out##*: }"
        return 1
    fi
    # Timeout: the driver's lock wait in ms (100 s by default) bounds how long a locked file can
    # freeze the window. StepAPI stays unset.
    {
        if [ -s "$ini" ] && [ -n "$(tail -c 1 -- "$ini")" ]; then
            echo
        fi
        printf '[%s]\nDescription=Stopwatch ranking list\nDriver=SQLite3\nDatabase=%s\nTimeout=2000\n' \
            "$EMBEDDED_DATA_SOURCE" "$db"
    } 2>/dev/null >>"$ini" || {
        echo "the data source cannot be written to $ini"
        return 1
    }
}

prepare_embedded_data_source()
{
    if ! command -v odbcinst >/dev/null 2>&1 || ! command -v sqlite3 >/dev/null 2>&1; then
        echo "odbcinst and sqlite3 are needed to set up the data source $EMBEDDED_DATA_SOURCE"
        return 1
    fi
    _data_source_exists && return 0
    local data
    data=$(stopwatch_data_dir) || {
        echo "$data"
        return 1
    }
    private_folder "$data" && under_lock "$data" _create_embedded_data_source "$data"
}
