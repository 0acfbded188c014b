# SPDX-License-Identifier: GPL-3.0-or-later
# A private Squid for the demo, the soak run and fixture captures: one process on a loopback port,
# memory cache only, with its config, logs and pid file in a folder of the caller's choosing.
# Never touches the system's own Squid service.
#
#   source scripts/lib/private-squid.sh
#   private_squid_start /tmp/my-squid        # sets SQUID_PORT and SQUID_PID, prints the port
#   private_squid_manager_get "$SQUID_PORT" info
#   private_squid_stop /tmp/my-squid
#
# With PRIVATE_SQUID_MANAGER_PASSWORD set, the cache manager's reports in
# PRIVATE_SQUID_PROTECTED (default "info") want that password; the others stay open. The lines of
# PRIVATE_SQUID_CONFIG (logformat, access_log, ...) are added to the config.
#
# The folder keeps: squid.conf, cache.log, access.log, squid.out (Squid's own stdout and stderr),
# squid.pid (written by Squid), kelmaro.pid and kelmaro.service (written here, for the stop).
#
# tests/support/SquidInstance.cpp writes the same config for the C++ tests; keep the two alike.
# shellcheck shell=bash

# How long a start may take before it counts as failed, in tenths of a second.
PRIVATE_SQUID_START_TENTHS="${PRIVATE_SQUID_START_TENTHS:-200}"

_private_squid_program() {
    local candidate
    for candidate in "$(command -v squid 2>/dev/null || true)" /usr/sbin/squid /sbin/squid /usr/local/sbin/squid; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# True while process $1 runs; a zombie (ended but not yet reaped) counts as ended. Reads /proc so
# that it needs no ps, which a bare Debian image lacks.
_private_squid_running() {
    local pid="$1" state
    [ -r "/proc/$pid/stat" ] || return 1
    # The second field is "(squid)", which holds no blank, so the state is the third field.
    read -r _ _ state _ <"/proc/$pid/stat" || return 1
    [ "$state" != Z ]
}

# The config, written to $1/squid.conf for loopback port $2.
_private_squid_write_conf() {
    local dir="$1" port="$2"
    cat >"$dir/squid.conf" <<EOF
# Private Squid for Kelmaro: one process (squid -N), memory cache only, loopback only.
http_port 127.0.0.1:$port
visible_hostname kelmaro-test
# Squid started as root drops to this user, so the folder belongs to it.
cache_effective_user proxy
pid_filename $dir/squid.pid
# stdio: writes the log from the Squid process itself, with no log daemon helper.
access_log stdio:$dir/access.log
cache_log $dir/cache.log
cache_store_log none
coredump_dir $dir
# The network database would otherwise be saved under /var/spool/squid.
netdb_filename none
cache_mem 8 MB
# A fixed, modest table: an unlimited ulimit would make Squid allocate one entry per possible fd.
max_filedescriptors ${PRIVATE_SQUID_MAX_FDS:-4096}
shutdown_lifetime 0 seconds
icp_port 0
htcp_port 0
snmp_port 0
pinger_enable off
acl loop src 127.0.0.0/8 ::1
http_access allow loop manager
http_access deny manager
http_access allow loop
http_access deny all
# Without cachemgr_passwd every public report answers without one. The password-only actions
# (config, shutdown, reconfigure, offline_toggle, rotate) stay off and answer 404; and Squid 5.7
# crashes with a segment violation when it dumps "config", so that one is better left off.
EOF
    if [ -n "${PRIVATE_SQUID_MANAGER_PASSWORD:-}" ]; then
        echo "cachemgr_passwd $PRIVATE_SQUID_MANAGER_PASSWORD ${PRIVATE_SQUID_PROTECTED:-info}" >>"$dir/squid.conf"
    fi
    if [ -n "${PRIVATE_SQUID_CONFIG:-}" ]; then
        printf '%s\n' "$PRIVATE_SQUID_CONFIG" >>"$dir/squid.conf"
    fi
}

# Prints the raw answer (header and body) of the cache manager report $2 from the Squid on
# loopback port $1: the same request the monitor sends.
private_squid_manager_get() {
    local port="$1" report="$2"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    timeout 15 bash -c '
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf "GET cache_object://localhost/%s HTTP/1.0\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\nUser-Agent: Mozilla/3.0 (compatible)\r\nHost: localhost\r\n\r\n" "$2" >&3
        cat <&3' _ "$port" "$report"
}

# Starts a private Squid in folder $1 (made if missing) on loopback port $2, or on a free port
# when $2 is not given. Returns when the "menu" report answers 200. Sets SQUID_PORT and SQUID_PID
# and prints the port. Fails with a message and the end of cache.log when Squid does not come up.
private_squid_start() {
    local dir="$1" wanted_port="${2:-}" program attempt port service tenths line
    program="$(_private_squid_program)" || {
        echo "private_squid_start: squid is not installed (apt-get install squid)" >&2
        return 1
    }
    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    # Squid makes its collapsed-forwarding queue in shared memory at every start, even as a
    # single process and whatever the config says, so it needs a writable /dev/shm. It names the
    # segments (/dev/shm/<service>-cf__*.shm) after its service name, and an instance that finds
    # the names taken unlinks them: a name of its own keeps two private instances, or a private
    # one and the system's, out of each other's way. Letters and digits only.
    service="$(printf 'kelmaro%d%05d%05d' "$$" "$RANDOM" "$RANDOM")"
    for ((attempt = 1; attempt <= 5; attempt++)); do
        port="${wanted_port:-$((20000 + RANDOM % 12000))}"
        _private_squid_write_conf "$dir" "$port"
        : >"$dir/cache.log"
        if [ "$(id -u)" -eq 0 ]; then
            chown -R proxy:proxy "$dir"
        fi
        echo "$service" >"$dir/kelmaro.service"
        "$program" -N -n "$service" -f "$dir/squid.conf" >>"$dir/squid.out" 2>&1 </dev/null &
        SQUID_PID=$!
        echo "$SQUID_PID" >"$dir/kelmaro.pid"
        for ((tenths = 0; tenths < PRIVATE_SQUID_START_TENTHS; tenths++)); do
            if ! _private_squid_running "$SQUID_PID"; then
                wait "$SQUID_PID" 2>/dev/null || true
                break
            fi
            line="$(private_squid_manager_get "$port" menu 2>/dev/null | head -n 1 || true)"
            if [[ "$line" == HTTP/1.?" 200 "* ]]; then
                SQUID_PORT="$port"
                export SQUID_PORT SQUID_PID
                echo "$port"
                return 0
            fi
            sleep 0.1
        done
        if _private_squid_running "$SQUID_PID"; then
            echo "private_squid_start: squid did not answer on 127.0.0.1:$port within $((PRIVATE_SQUID_START_TENTHS / 10)) s" >&2
            private_squid_stop "$dir"
            break
        fi
        # Another program took the port between the pick and Squid's bind: pick another.
        if [ -z "$wanted_port" ] && grep -q "Address already in use" "$dir/cache.log"; then
            continue
        fi
        echo "private_squid_start: squid ended before it answered" >&2
        break
    done
    tail -n 15 "$dir/cache.log" "$dir/squid.out" >&2 2>/dev/null || true
    return 1
}

# Stops the private Squid of folder $1: SIGTERM, then SIGKILL after 10 s. Removes its shared
# memory segments (Squid removes them itself on a clean exit, not after SIGKILL). Keeps the folder
# and its logs.
private_squid_stop() {
    local dir="$1" pid service tenths
    pid="$(cat "$dir/kelmaro.pid" 2>/dev/null || true)"
    service="$(cat "$dir/kelmaro.service" 2>/dev/null || true)"
    if [ -n "$pid" ] && _private_squid_running "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((tenths = 0; tenths < 100; tenths++)); do
            _private_squid_running "$pid" || break
            sleep 0.1
        done
        if _private_squid_running "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    # Reaps it when it is this shell's child; harmless otherwise.
    if [ -n "$pid" ]; then
        wait "$pid" 2>/dev/null || true
    fi
    if [ -n "$service" ]; then
        rm -f /dev/shm/"$service"-*.shm
    fi
    rm -f "$dir/kelmaro.pid"
    return 0
}
