#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: first each kept regression input
# once, then fuzzing from the committed seeds for the given number of seconds.
# The targets are those of the linux-i386-fuzz preset's build (`make
# build-fuzz`); new inputs go to its corpus folder, anything found to its
# findings folder; the committed folders are only read. Fails when any target
# finds a fault.
set -uo pipefail
seconds=${1:?usage: fuzz/run-fuzzers.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/linux-i386-fuzz
status=0

for target in list_spec gui_handler dispatcher; do
    fuzzer=$build/${target}_fuzzer
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    log=$build/$target.log
    mkdir -p "$corpus" "$findings"

    regressions=$root/fuzz/regressions/$target
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        if ! "$fuzzer" "$regressions"/* >"$log" 2>&1; then
            echo "FAIL: fuzz $target: a kept regression input fails again"
            tail -n 40 "$log"
            status=1
            continue
        fi
    fi

    started=$(date +%s.%N)
    if "$fuzzer" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
        runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
        # Inputs per second over the run's own time, the seed corpora included.
        rate=$(awk -v runs="${runs:-0}" -v from="$started" -v to="$(date +%s.%N)" \
            'BEGIN { printf "%.0f", runs / (to - from) }')
        echo "fuzz $target: ${seconds} s, ${runs:-?} inputs (${rate} per second), nothing found"
    else
        echo "FAIL: fuzz $target found a fault; the input is in $findings"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
