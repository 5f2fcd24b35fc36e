#!/usr/bin/env bash
# Runs the load monitor benchmarks of a release build (default build/linux-release).
#   bash bench/monitor/run.sh [build-dir]
set -euo pipefail
bin=${1:-build/linux-release}/bin
echo "=== snapshot cost per process against ps (1,000 and 4,000 extra sleepers), then per part"
"$bin/monitor_snapshot_bench"
echo "=== cost per snapshot (the machine's processes as they are)"
"$bin/monitor_snapshot_rate"
echo "=== accuracy: pinned burner, 4,000 other processes, five whole sessions, then 50 at once"
"$bin/monitor_accuracy" 5 4000 50
echo "=== memory: allocations per sample, table growth"
"$bin/monitor_memory"
