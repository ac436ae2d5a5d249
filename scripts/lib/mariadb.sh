# shellcheck shell=bash
# A private MariaDB server for the database tests. Source this file, then:
#   start_test_mariadb   starts the server, exports STOPWATCH_TEST_MARIADB_* and chains
#                        stop_test_mariadb into the EXIT trap
#   stop_test_mariadb    stops it by its pid and removes its folder; safe to call twice
#
# The server lives in a 0700 temp folder, keeps its temp files there, reads no option file
# (--no-defaults), listens on its socket alone (--skip-networking) and has one account, with a
# random password. The exports:
#   STOPWATCH_TEST_MARIADB_ODBCINI   an odbc.ini whose data source reaches the server
#   STOPWATCH_TEST_MARIADB_DSN       that data source's name
#   STOPWATCH_TEST_MARIADB_USER      the account
#   STOPWATCH_TEST_MARIADB_PASSWORD  its password
#   STOPWATCH_TEST_MARIADB_DATABASE  the database that holds ranklist
#   STOPWATCH_TEST_MARIADB_SOCKET    the server's socket
#   STOPWATCH_TEST_MARIADB_CONTROL   a command: "stop" stops the server, "start" starts it again (or
#                                    continues it after a SIGSTOP) and waits until it answers

_mariadb_dir=""

# Writes the control command; the server's options live only there, so a restart is the same server.
_mariadb_write_control()
{
    local dir=$1 as_root=""
    [ "$(id -u)" = 0 ] && as_root="--user=root"
    cat >"$dir/control" <<EOF
#!/bin/sh
# stop | start the private test server of this folder
dir='$dir'
is_ours() { [ -n "\$1" ] && { tr '\\0' ' ' <"/proc/\$1/cmdline"; } 2>/dev/null | grep -qF -- "--datadir=\$dir/data"; }
case "\$1" in
stop)
    pid=\$(cat "\$dir/launch.pid" 2>/dev/null)
    is_ours "\$pid" || exit 0
    # A server held still (SIGSTOP) by a test takes the TERM only once it goes on.
    kill -TERM "\$pid"
    kill -CONT "\$pid"
    i=0
    while kill -0 "\$pid" 2>/dev/null; do
        i=\$((i + 1))
        [ \$i -eq 300 ] && kill -KILL "\$pid"
        sleep 0.1
    done
    ;;
start)
    # A server still running is the one to keep: a second would fail on its data and take its place
    # in launch.pid. Held still by a test, it is made to go on.
    pid=\$(cat "\$dir/launch.pid" 2>/dev/null)
    if is_ours "\$pid"; then
        kill -CONT "\$pid"
    else
        mariadbd --no-defaults --datadir="\$dir/data" --tmpdir="\$dir/tmp" --socket="\$dir/server.sock" \\
            --skip-networking --pid-file="\$dir/server.pid" --log-error="\$dir/server.log" $as_root \\
            </dev/null >/dev/null 2>&1 &
        echo \$! >"\$dir/launch.pid"
    fi
    i=0
    until mariadb-admin --no-defaults --socket="\$dir/server.sock" --connect-timeout=2 -uroot ping >/dev/null 2>&1; do
        i=\$((i + 1))
        if [ \$i -eq 300 ] || ! kill -0 "\$(cat "\$dir/launch.pid")" 2>/dev/null; then
            echo "mariadb: the test server did not start; its log:" >&2
            cat "\$dir/server.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    ;;
*)
    echo "usage: \$0 stop|start" >&2
    exit 2
    ;;
esac
EOF
    chmod 700 "$dir/control"
}

start_test_mariadb()
{
    local tmp=${TMPDIR:-/tmp}
    _mariadb_dir=$(mktemp -d "$tmp/stopwatch-mariadb.XXXXXX") || return 1
    chmod 700 "$_mariadb_dir" || { stop_test_mariadb; return 1; }
    # A Unix socket path holds at most 107 bytes.
    if [ ${#_mariadb_dir} -gt 80 ]; then
        echo "mariadb: the temp folder $_mariadb_dir is too long for a socket path; set TMPDIR" >&2
        stop_test_mariadb
        return 1
    fi
    eval "set -- $(trap -p EXIT)"
    # shellcheck disable=SC2064 # the earlier trap is expanded now, on purpose
    trap "stop_test_mariadb${3:+; $3}" EXIT

    local dir=$_mariadb_dir as_root=()
    [ "$(id -u)" = 0 ] && as_root=(--user=root)
    # A temp folder of its own: a server starting up deletes every "#sql*" file in its temp folder,
    # another server's temporary tables in a shared /tmp too.
    mkdir "$dir/tmp"
    if ! mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db "${as_root[@]}" >"$dir/install.log" 2>&1; then
        echo "mariadb: mariadb-install-db failed:" >&2
        cat "$dir/install.log" >&2
        stop_test_mariadb
        return 1
    fi
    _mariadb_write_control "$dir"
    "$dir/control" start || { stop_test_mariadb; return 1; }

    local password user=stopwatch database=stopwatch_test
    # head reads what it needs and ends: no writer is cut off, so pipefail has nothing to report.
    # 24 characters: short enough to be typed into the login dialog, which takes at most 31.
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    # Through stdin, so the password never shows in a process list. Every account the installer made
    # (root at each host name, password-less) goes; the locked mariadb.sys stays, it owns system views.
    if ! {
        cat <<EOF
CREATE DATABASE $database;
CREATE TABLE $database.ranklist (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    time TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    real_time VARCHAR(32));
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON $database.* TO '$user'@'localhost';
EOF
        mariadb --no-defaults --socket="$dir/server.sock" -uroot -N -B -e \
            "SELECT CONCAT('DROP USER ', QUOTE(user), '@', QUOTE(host), ';') FROM mysql.global_priv
             WHERE user <> 'mariadb.sys' AND NOT (user = '$user' AND host = 'localhost')"
    } | mariadb --no-defaults --socket="$dir/server.sock" -uroot >"$dir/setup.log" 2>&1; then
        echo "mariadb: setting up the test account failed:" >&2
        cat "$dir/setup.log" >&2
        stop_test_mariadb
        return 1
    fi

    cat >"$dir/odbc.ini" <<EOF
[zuror8]
Driver=MariaDB Unicode
Socket=$dir/server.sock
Database=$database
EOF
    export STOPWATCH_TEST_MARIADB_ODBCINI=$dir/odbc.ini
    export STOPWATCH_TEST_MARIADB_DSN=zuror8
    export STOPWATCH_TEST_MARIADB_USER=$user
    export STOPWATCH_TEST_MARIADB_PASSWORD=$password
    export STOPWATCH_TEST_MARIADB_DATABASE=$database
    export STOPWATCH_TEST_MARIADB_SOCKET=$dir/server.sock
    export STOPWATCH_TEST_MARIADB_CONTROL=$dir/control
}

stop_test_mariadb()
{
    [ -n "$_mariadb_dir" ] || return 0
    [ -x "$_mariadb_dir/control" ] && "$_mariadb_dir/control" stop
    rm -rf -- "$_mariadb_dir"
    _mariadb_dir=""
    unset STOPWATCH_TEST_MARIADB_ODBCINI STOPWATCH_TEST_MARIADB_DSN STOPWATCH_TEST_MARIADB_USER \
        STOPWATCH_TEST_MARIADB_PASSWORD STOPWATCH_TEST_MARIADB_DATABASE STOPWATCH_TEST_MARIADB_SOCKET \
        STOPWATCH_TEST_MARIADB_CONTROL
    return 0
}
