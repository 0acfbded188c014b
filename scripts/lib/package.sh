# SPDX-License-Identifier: GPL-3.0-or-later
# Building the Debian package, and proving that it installs and runs.
# shellcheck shell=bash

# Makes kelmaro_<version>_<arch>.deb from the build in folder $1 and prints its path.
make_package() {
    local build=$1 deb
    if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
        cat "$build/cpack.log" >&2
        return 1
    fi
    deb=$(ls -t "$build"/kelmaro_*.deb | head -n 1)
    echo "$deb"
}

# Installs the package with apt, as a user would, starts the installed program under a virtual
# display and stops it the way a session does, then takes the package away again (unless it was
# installed before). Every library the program links must come from a package its Depends names.
# Returns 0 with a "SKIPPED" line where dpkg or apt can't be used here.
check_package() {
    local deb=$1 sudo=""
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

    local had_it=0 failed=0
    dpkg-query -W -f='${Status}' kelmaro 2>/dev/null | grep -q "install ok installed" && had_it=1
    echo "Installing $deb with apt-get"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$(realpath "$deb")" \
        >/dev/null
    package_runs || failed=1
    package_depends_cover_links "$deb" || failed=1
    # The whole listing first: a grep that stops at the first match would break the pipe.
    local listing
    listing=$(dpkg-deb -c "$deb")
    if ! grep -q ' ./usr/share/doc/kelmaro/copyright$' <<<"$listing"; then
        echo "FAIL: the package has no /usr/share/doc/kelmaro/copyright"
        failed=1
    fi
    desktop-file-validate /usr/share/applications/Kelmaro.desktop || failed=1
    if [ $had_it = 0 ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kelmaro >/dev/null
    fi
    if [ $failed = 0 ]; then
        echo "package check passed"
    else
        echo "package check FAILED"
    fi
    return $failed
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

# Each shared library the installed program needs belongs to a package in the package's Depends.
package_depends_cover_links() {
    local deb=$1 depends lib path owner status=0
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in $(objdump -p /usr/bin/Kelmaro | awk '/NEEDED/ { print $2 }'); do
        path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')
        # dpkg knows a file by the path its package ships, which a merged /usr may hide.
        owner=$( { dpkg -S "$path" || dpkg -S "$(realpath "$path")"; } 2>/dev/null |
            cut -d: -f1 | head -n 1)
        case ", $depends" in
            *", $owner "*|*", $owner,"*|*", $owner") ;;
            *) echo "FAIL: $lib (from ${owner:-no package}) is not in Depends: $depends"; status=1 ;;
        esac
    done
    return $status
}
