#!/usr/bin/env bash
# Runs the Velnet and Sealnet benchmarks of a release build (default build/linux-release) and prints
# the encrypted / plain throughput ratio for each piece size, then Sealnet's handshake latency and
# its throughput against plain Velnet (medians of interleaved repetitions).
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

# Sealnet against Velnet: handshake latency and the sealed / plain throughput ratio per piece size.
# The machine is shared, and its load changes from one second to the next: each case runs three
# times with the repetitions of all cases shuffled together, so that both transports meet the
# same mix of quiet and busy moments, and the medians are compared (the spread shows the noise).
"$bin/sealnet_bench" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, re, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def aggregate(run, name):
    return run.get("run_type") == "aggregate" and run.get("aggregate_name") == name
rates, spread = {}, {}
print("handshake (p50 / p99, microseconds; medians of 3 runs):")
for run in runs:
    if run["name"].startswith("Handshake/") and aggregate(run, "median"):
        print(f"  {run['label']:>13}: {run['p50_us']:9.0f} / {run['p99_us']:9.0f}")
    found = re.match(r"Throughput/transport:(\d)/piece:(\d+)/", run["name"])
    if found and aggregate(run, "median"):
        rates[(int(found[1]), int(found[2]))] = run["bytes_per_second"]
    if found and aggregate(run, "cv"):
        spread[(int(found[1]), int(found[2]))] = run["bytes_per_second"]
print("sealnet / plain velnet throughput (medians of 3 interleaved runs; spread as cv):")
for piece in sorted({piece for _, piece in rates}):
    plain, sealed = rates.get((0, piece)), rates.get((2, piece))
    if plain and sealed:
        cv = f"  (cv {spread.get((2, piece), 0):.0%} / {spread.get((0, piece), 0):.0%})"
        print(f"  piece {piece:>6} B: {sealed / 1e6:8.1f} / {plain / 1e6:8.1f} MB/s = {sealed / plain:.2f}{cv}")
PY
