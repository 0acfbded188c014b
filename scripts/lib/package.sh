# SPDX-License-Identifier: GPL-3.0-or-later
# Building the Debian package, and proving that it installs and runs.
# shellcheck shell=bash

# Makes the Debian packages from the build in folder $1 and prints their paths, one a line:
# kelmaro_<version>_<arch>.deb (where the build has the window) and
# kelmaro-exporter_<version>_<arch>.deb.
make_package() {
    local build=$1
    rm -f "$build"/kelmaro_*.deb "$build"/kelmaro-exporter_*.deb
    if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
        cat "$build/cpack.log" >&2
        return 1
    fi
    ls "$build"/kelmaro_*.deb "$build"/kelmaro-exporter_*.deb 2>/dev/null
}

# Installs each package with apt, as a user would, proves that what it installed works, and takes
# it away again (unless it was installed before). Every library a program links must come from a
# package its Depends names. Returns 0 with a "SKIPPED" line where dpkg or apt can't be used here.
check_package() {
    local sudo="" deb failed=0
    if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
        echo "SKIPPED: package check: this system has no dpkg/apt"
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        if ! sudo -n true 2>/dev/null; then
            echo "SKIPPED: package check: installing a package needs root or password-less sudo"
            return 0
        fi
        sudo="sudo"
    fi
    for deb in "$@"; do
        case "$(basename "$deb")" in
            kelmaro-exporter_*) check_exporter_package "$deb" "$sudo" || failed=1 ;;
            kelmaro_*) check_desktop_package "$deb" "$sudo" || failed=1 ;;
            *) echo "FAIL: $deb is no package of ours"; failed=1 ;;
        esac
    done
    if [ $failed = 0 ]; then
        echo "package check passed"
    else
        echo "package check FAILED"
    fi
    return $failed
}

# The window's package: the installed program starts under a virtual display and stops the way a
# session ends it; its desktop entry is valid.
check_desktop_package() {
    local deb=$1 sudo=$2 had_it=0 failed=0 listing
    dpkg-query -W -f='${Status}' kelmaro 2>/dev/null | grep -q "install ok installed" && had_it=1
    echo "Installing $deb with apt-get"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$(realpath "$deb")" \
        >/dev/null
    package_runs || failed=1
    package_depends_cover_links "$deb" /usr/bin/Kelmaro || failed=1
    # The whole listing first: a grep that stops at the first match would break the pipe.
    listing=$(dpkg-deb -c "$deb")
    if ! grep -q ' ./usr/share/doc/kelmaro/copyright$' <<<"$listing"; then
        echo "FAIL: the package has no /usr/share/doc/kelmaro/copyright"
        failed=1
    fi
    desktop-file-validate /usr/share/applications/Kelmaro.desktop || failed=1
    if [ $had_it = 0 ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kelmaro >/dev/null
    fi
    return $failed
}

# The exporter's package: its system user, its configuration a conffile that only root and that
# user's group read, its unit valid, the exporter started as the unit starts it and scraped, and
# after a purge nothing of it left in /etc.
check_exporter_package() {
    local deb=$1 sudo=$2 had_it=0 failed=0 listing conf=/etc/kelmaro-exporter/kelmaro-exporter.conf
    local unit=/lib/systemd/system/kelmaro-exporter.service
    dpkg-query -W -f='${Status}' kelmaro-exporter 2>/dev/null | grep -q "install ok installed" && had_it=1
    echo "Installing $deb with apt-get"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$(realpath "$deb")" \
        >/dev/null
    package_depends_cover_links "$deb" /usr/bin/kelmaro-exporter || failed=1
    listing=$(dpkg-deb -c "$deb")
    if ! grep -q ' ./usr/share/doc/kelmaro-exporter/copyright$' <<<"$listing"; then
        echo "FAIL: the package has no /usr/share/doc/kelmaro-exporter/copyright"
        failed=1
    fi
    if ! getent passwd kelmaro-exporter >/dev/null; then
        echo "FAIL: the postinst made no user kelmaro-exporter"
        failed=1
    fi
    if ! dpkg-query -W -f='${Conffiles}\n' kelmaro-exporter | grep -q "^ $conf "; then
        echo "FAIL: $conf is not a conffile"
        failed=1
    fi
    local path mode
    for path in "$conf:root:kelmaro-exporter 640" "/etc/kelmaro-exporter:root:kelmaro-exporter 750"; do
        mode=$(stat -c '%U:%G %a' "${path%%:*}")
        if [ "$mode" != "${path#*:}" ]; then
            echo "FAIL: ${path%%:*} is $mode, not ${path#*:}"
            failed=1
        fi
    done
    if command -v systemd-analyze >/dev/null; then
        # Checked as a file, for what it says; where no systemd runs it cannot look further. What
        # it says is printed as it is: a `tee /dev/stderr` would reopen the run's log and empty it.
        local verdict
        if ! verdict=$(systemd-analyze verify "$unit" 2>&1) || [ -n "$verdict" ]; then
            printf '%s\n' "$verdict"
            echo "FAIL: systemd-analyze verify finds fault with $unit"
            failed=1
        fi
    fi
    # A runaway exporter must meet its own limit and be restarted, never the kernel's OOM killer
    # beside Squid.
    if ! grep -q '^MemoryMax=' "$unit" || ! grep -q '^OOMScoreAdjust=' "$unit"; then
        echo "FAIL: $unit sets no MemoryMax or OOMScoreAdjust"
        failed=1
    fi
    exporter_service_runs "$unit" "$conf" || failed=1
    if [ $had_it = 0 ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kelmaro-exporter >/dev/null
        if [ -e "$conf" ] || [ -e "$unit" ] || dpkg-statoverride --list "$conf" >/dev/null; then
            echo "FAIL: the purge left the configuration, the unit or the permissions set for them"
            failed=1
        fi
    fi
    return $failed
}

# Runs the unit's ExecStart as its User and Group with its Environment, as systemd would without
# the sandbox (there is no systemd in CI's chroot), unless systemd runs it already; scrapes the
# address the configuration names until the first poll is counted; and stops it with SIGTERM,
# after which it must end with 0.
exporter_service_runs() {
    local unit=$1 conf=$2 user group command environment listen metrics pid status=0 tries
    user=$(sed -n 's/^User=//p' "$unit")
    group=$(sed -n 's/^Group=//p' "$unit")
    command=$(sed -n 's/^ExecStart=//p' "$unit")
    environment=$(sed -n 's/^Environment=//p' "$unit")
    listen=$(sed -n 's/^listen *= *//p' "$conf")
    metrics=$(mktemp)
    pid=""
    if ! { command -v systemctl >/dev/null && systemctl is-active --quiet kelmaro-exporter 2>/dev/null; }; then
        # shellcheck disable=SC2086 # the command line and the environment split at blanks, as systemd splits them
        setpriv --reuid="$user" --regid="$group" --init-groups env $environment $command 2>"$metrics.log" &
        pid=$!
    fi
    for ((tries = 0; tries < 100; tries++)); do
        if curl -sf --noproxy '*' -o "$metrics" "http://$listen/metrics" &&
            grep -q '^kelmaro_exporter_polls_total{proxy="local",' "$metrics"; then
            break
        fi
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q '^kelmaro_exporter_build_info{version=' "$metrics" ||
        ! grep -q '^squid_up{proxy="local"} [01]$' "$metrics"; then
        echo "FAIL: the exporter, started as its unit starts it, served no metrics at $listen:"
        cat "$metrics.log" 2>/dev/null
        status=1
    elif ! exporter_service_reloads "$unit" "$pid" "$listen"; then
        cat "$metrics.log" 2>/dev/null
        status=1
    fi
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        if ! wait "$pid"; then
            echo "FAIL: the exporter did not end with 0 on SIGTERM"
            status=1
        fi
    fi
    rm -f "$metrics" "$metrics.log"
    return $status
}

# The unit's ExecReload (systemctl reload where systemd runs the service, else its command with
# $MAINPID the exporter started as the unit would start it, pid $2) reads the configuration
# again: the exporter keeps serving at $3 and says when it took the reload.
exporter_service_reloads() {
    local unit=$1 pid=$2 listen=$3 reload tries before after
    taken_at() {
        curl -sf --noproxy '*' "http://$listen/metrics" |
            awk '$1 == "kelmaro_exporter_config_last_reload_successful" { ok = $2 }
                 $1 == "kelmaro_exporter_config_last_reload_success_timestamp_seconds" { at = $2 }
                 END { if (ok == 1) print at }'
    }
    before=$(taken_at)
    if [ -z "$pid" ]; then
        systemctl reload kelmaro-exporter || { echo "FAIL: systemctl reload kelmaro-exporter failed"; return 1; }
    else
        reload=$(sed -n 's/^ExecReload=//p' "$unit")
        [ -n "$reload" ] || { echo "FAIL: the unit has no ExecReload"; return 1; }
        # shellcheck disable=SC2086 # split at blanks, as systemd splits it
        ${reload//\$MAINPID/$pid} || { echo "FAIL: the unit's ExecReload failed: $reload"; return 1; }
    fi
    for ((tries = 0; tries < 100; tries++)); do
        after=$(taken_at)
        if [ -n "$before" ] && [ -n "$after" ] && awk "BEGIN { exit !($after > $before) }"; then
            return 0
        fi
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "FAIL: the exporter did not take a reload of its unchanged configuration (ExecReload)"
    return 1
}

# The installed program starts from the menu's command, keeps running, and on SIGTERM closes and
# writes its settings file into the folder it was started in.
package_runs() {
    local dir status
    dir=$(mktemp -d)
    status=0
    (cd "$dir" && xvfb-run -a bash -c '
        Kelmaro & pid=$!
        sleep 4
        kill -0 $pid 2>/dev/null || { echo "FAIL: Kelmaro ended by itself"; exit 1; }
        kill -TERM $pid
        wait $pid') || status=1
    if [ $status = 0 ] && ! printf '127.0.0.1^8080^^^^^^\r\n' | cmp -s - "$dir/Kelmaro.ini"; then
        echo "FAIL: the installed program left no settings file in its working folder"
        status=1
    fi
    rm -rf "$dir"
    return $status
}

# Each shared library the installed program $2 needs belongs to a package in the Depends of $1.
package_depends_cover_links() {
    local deb=$1 program=$2 depends lib path owner status=0
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in $(objdump -p "$program" | awk '/NEEDED/ { print $2 }'); do
        path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')
        # dpkg knows a file by the path its package ships, which a merged /usr may hide.
        owner=$( { dpkg -S "$path" || dpkg -S "$(realpath "$path")"; } 2>/dev/null |
            cut -d: -f1 | head -n 1)
        case ", $depends" in
            *", $owner "*|*", $owner,"*|*", $owner") ;;
            *) echo "FAIL: $program: $lib (from ${owner:-no package}) is not in Depends: $depends"; status=1 ;;
        esac
    done
    return $status
}
