# SPDX-License-Identifier: GPL-3.0-or-later
# The libFuzzer targets of fuzz/: building them with clang and running them. Sourced by
# scripts/fuzz (long runs) and by scripts/test (run_fuzz_smoke).
# shellcheck shell=bash

if ! declare -F build_preset >/dev/null; then
    source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fi

KELMARO_FUZZ_BUILD="$(preset_dir fuzz)"
KELMARO_FUZZ_TARGETS=(textfields activerequests reportfigures httpresponse scraperequest accesslog)
# Longest time one input may take before it counts as a hang, in seconds.
KELMARO_FUZZ_HANG_SECONDS="${KELMARO_FUZZ_HANG_SECONDS:-10}"

# Builds the targets with the fuzz preset into build-fuzz: clang, coverage, AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer.
build_fuzz_targets() {
    build_preset fuzz "${KELMARO_FUZZ_TARGETS[@]/#/fuzz_}"
}

# Runs one target: fuzz_run NAME LOG ARGUMENT... The sanitizers stop at their first report, and
# libFuzzer then ends with a non-zero status, as it does for a hang or a leak.
fuzz_run() {
    local name=$1 log=$2
    shift 2
    ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
        "$KELMARO_FUZZ_BUILD/fuzz/fuzz_$name" -timeout="$KELMARO_FUZZ_HANG_SECONDS" \
        -rss_limit_mb=2048 -print_final_stats=1 "$@" >"$log" 2>&1
}

# Prints what a run that failed left: the lines that say what happened, and the input to replay.
fuzz_report_failure() {
    local name=$1 log=$2 findings=$3 input
    echo "fuzz_$name: FOUND A FAULT (log: $log)"
    grep -E 'broken promise|ERROR: |SUMMARY: |runtime error|Test unit written|timeout after' "$log" \
        | head -n 12 | sed 's/^/    /' || true
    for input in "$findings"/*; do
        [ -e "$input" ] || continue
        echo "    replay: $KELMARO_FUZZ_BUILD/fuzz/fuzz_$name $input"
    done
    # Replaying files writes no new one: the last file run is the one that failed.
    input=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
    if [ -n "$input" ]; then
        echo "    replay: $KELMARO_FUZZ_BUILD/fuzz/fuzz_$name $input"
    fi
}

# One line about a run that ended well.
fuzz_report_run() {
    local name=$1 log=$2 runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz_$name: ${runs:-0} inputs, no fault ($(grep -o 'cov: [0-9]*' "$log" | tail -n 1))"
}

# The short run for scripts/test: every committed input of fuzz/corpus replayed, then each target
# fuzzed for KELMARO_FUZZ_SMOKE_SECONDS (20 by default) from those inputs. Fails on a crash, a
# hang, a leak, a sanitizer report or a broken promise of a target.
run_fuzz_smoke() {
    local seconds="${KELMARO_FUZZ_SMOKE_SECONDS:-20}" name work findings failed=0
    build_fuzz_targets
    work="$KELMARO_FUZZ_BUILD/smoke"
    rm -rf "$work"
    for name in "${KELMARO_FUZZ_TARGETS[@]}"; do
        findings="$work/findings/$name"
        mkdir -p "$findings" "$work/corpus/$name"
        if ! fuzz_run "$name" "$work/$name-replay.log" -artifact_prefix="$findings/" \
            "$KELMARO_ROOT/fuzz/corpus/$name"/*; then
            fuzz_report_failure "$name" "$work/$name-replay.log" "$findings"
            failed=1
            continue
        fi
        if fuzz_run "$name" "$work/$name.log" -max_total_time="$seconds" \
            -artifact_prefix="$findings/" "$work/corpus/$name" "$KELMARO_ROOT/fuzz/corpus/$name"; then
            fuzz_report_run "$name" "$work/$name.log"
        else
            fuzz_report_failure "$name" "$work/$name.log" "$findings"
            failed=1
        fi
    done
    return "$failed"
}
