#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The alerting and recording rules in docs/rules: promtool finds the rule file sound, its unit
# tests pass, and every alert has a test where it fires and one where it stays quiet. Exits 77
# (skipped) where promtool is not installed.
set -euo pipefail
rules_dir=$1
rules=kelmaro-exporter.rules.yml
tests=kelmaro-exporter.rules.test.yml

if ! command -v promtool >/dev/null; then
    echo "promtool is not installed (Debian's prometheus package)"
    exit 77
fi
cd "$rules_dir"
promtool check rules "$rules"
promtool test rules "$tests"

# Each alert_rule_test case names its alert; one with exp_alerts is where it fires.
awk -v rules="$rules" '
    FILENAME == rules && /^ *- alert: / { alerts[$3] = 1; next }
    FILENAME != rules && /^ *- alertname: / { current = $3; quiet[current] = quiet[current] + 1 }
    FILENAME != rules && /^ *exp_alerts:/ { fires[current] = 1; quiet[current] = quiet[current] - 1 }
    END {
        for (alert in alerts) {
            if (!fires[alert]) { print "alert " alert " has no test where it fires"; missing = 1 }
            if (quiet[alert] < 1) { print "alert " alert " has no test where it stays quiet"; missing = 1 }
        }
        exit missing
    }' "$rules" "$tests"
