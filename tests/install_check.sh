#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` of a build: the program, its desktop entry and its icons land where a desktop
# looks for them, the entry is valid, and it names the installed program and icon; the copyright
# files land where Debian looks for them; the exporter's unit names the installed exporter and its
# configuration, which only its owner and group may read.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C # the listing sorts byte by byte, as the expected one is written
build=$1
if ! command -v desktop-file-validate >/dev/null; then
    echo "SKIPPED: desktop-file-validate is missing (Debian package desktop-file-utils)"
    exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/Kelmaro
bin/kelmaro-exporter
etc/kelmaro-exporter/kelmaro-exporter.conf
lib/systemd/system/kelmaro-exporter.service
share/applications/Kelmaro.desktop
share/doc/kelmaro-exporter/copyright
share/doc/kelmaro/copyright
share/icons/hicolor/48x48/apps/kelmaro.png
share/icons/hicolor/scalable/apps/kelmaro.svg"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$installed"
[ -x "$prefix/bin/Kelmaro" ] || fail "the program is not executable"

entry="$prefix/share/applications/Kelmaro.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = "Tandrel proxy Monitor" ] || fail "Name is '$(value Name)'"
[ "$(value Exec)" = "Kelmaro" ] || fail "Exec is '$(value Exec)', not the installed program"
[ "$(value Icon)" = "kelmaro" ] || fail "Icon is '$(value Icon)', not the installed icon's name"
for category in Network Monitor; do
    case ";$(value Categories)" in
        *";$category;"*) ;;
        *) fail "Categories '$(value Categories)' lacks $category" ;;
    esac
done

# The bitmap icon is the size its folder promises.
python3 - "$prefix/share/icons/hicolor/48x48/apps/kelmaro.png" <<'PY' || fail "the 48 px icon is not a 48x48 PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
assert struct.unpack(">II", data[16:24]) == (48, 48)
PY
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/kelmaro.svg" || fail "the scalable icon is no SVG"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$prefix/share/doc/kelmaro/copyright" || fail "the copyright file is not in Debian's format"

unit="$prefix/lib/systemd/system/kelmaro-exporter.service"
[ "$(sed -n 's/^ExecStart=//p' "$unit")" = "$prefix/bin/kelmaro-exporter --config $prefix/etc/kelmaro-exporter/kelmaro-exporter.conf" ] ||
    fail "the unit's ExecStart is '$(sed -n 's/^ExecStart=//p' "$unit")'"
[ "$(sed -n 's/^ExecReload=//p' "$unit")" = '/bin/kill -HUP $MAINPID' ] ||
    fail "the unit's ExecReload is '$(sed -n 's/^ExecReload=//p' "$unit")'"
grep -q '^#web-config-file = ' "$prefix/etc/kelmaro-exporter/kelmaro-exporter.conf" ||
    fail "the configuration does not name the web configuration's key"
[ "$(stat -c %a "$prefix/etc/kelmaro-exporter/kelmaro-exporter.conf")" = 640 ] ||
    fail "the exporter's configuration is mode $(stat -c %a "$prefix/etc/kelmaro-exporter/kelmaro-exporter.conf")"
# The installed configuration is one the installed exporter reads.
"$prefix/bin/kelmaro-exporter" --config "$prefix/etc/kelmaro-exporter/kelmaro-exporter.conf" --web.listen-address 127.0.0.1:99999 2>"$prefix/said" &&
    fail "an impossible port was taken"
grep -q -- '--web.listen-address: "99999" is not a port' "$prefix/said" || fail "the configuration did not read: $(cat "$prefix/said")"
echo "install check passed"
