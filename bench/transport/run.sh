#!/usr/bin/env bash
# Runs the Velnet benchmarks of a release build (default build/linux-release) and prints the
# encrypted / plain throughput ratio for each piece size.
#   bash bench/transport/run.sh [build-dir]
set -euo pipefail
bin=${1:-build/linux-release}/bin
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin/velnet_bench" --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, re, sys
rates = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    found = re.match(r"Throughput/mode:(\d)/piece:(\d+)/", run["name"])
    if found:
        rates[(int(found[1]), int(found[2]))] = run["bytes_per_second"]
print("encrypted / plain throughput:")
for piece in sorted({piece for _, piece in rates}):
    plain, encrypted = rates.get((1, piece)), rates.get((2, piece))
    if plain and encrypted:
        print(f"  piece {piece:>6} B: {encrypted / 1e6:8.1f} / {plain / 1e6:8.1f} MB/s = {encrypted / plain:.2f}")
PY
