#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz preset for a bounded time, each from its committed seed
# corpus (fuzz/corpus/<name>, never written to) plus a working corpus of this run, one target after
# another. Prints each target's executions and fails when any target finds a crash, a leak or a
# broken property; the input that did it is kept in build/fuzz/artifacts/ for a table test.
#
#   bash scripts/fuzz-all.sh [seconds per target, default 20] [target names...]
#
# The mutations start from a fixed seed (TARVEX_FUZZ_SEED, default 1), so that a run of the test
# command repeats the last one's path instead of drawing a new one; set TARVEX_FUZZ_SEED=0 for a
# fresh random seed when fuzzing by hand for longer.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
seed=${TARVEX_FUZZ_SEED:-1}
shift || true
bin=build/fuzz/bin
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
# Working corpora and the targets' scratch files, in memory where there is /dev/shm (rewriting
# a file on disk at every input is slow), removed at the end whatever happened.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tarvex-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TARVEX_FUZZ_SCRATCH=$work

# Every target has its seed corpus: the folders under fuzz/corpus name the targets to run.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do
        name=${seeds%/}
        targets+=("${name##*/}")
    done
fi

status=0
total=0
summary=()
for name in "${targets[@]}"; do
    seeds=fuzz/corpus/$name
    if [ ! -d "$seeds" ] || [ ! -x "$bin/fuzz_$name" ]; then
        summary+=("FAILED  $name: no seed corpus in $seeds or no $bin/fuzz_$name")
        status=1
        continue
    fi
    mkdir -p "$work/$name"
    log=$work/$name.log
    start=$SECONDS
    # -timeout: one input may take at most 10 s; -rss_limit_mb keeps eight parallel suites safe.
    "$bin/fuzz_$name" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" \
        >"$log" 2>&1
    result=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=${runs:-0}
    total=$((total + runs))
    if [ $result -eq 0 ]; then
        summary+=("ok      $name: $runs executions in $((SECONDS - start)) s")
    else
        summary+=("FAILED  $name: $runs executions, status $result")
        status=1
        # What the sanitizer or the broken property said, and where the input was kept.
        grep -E "property does not hold|ERROR: |SUMMARY: |Test unit written" "$log" | head -20
    fi
done
printf '%s\n' "${summary[@]}"
echo "fuzz: ${#targets[@]} targets, $total executions"
exit $status
