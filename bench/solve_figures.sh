#!/bin/sh
# Time and peak memory of `kiosk-circuit solve` on the demo circuit and on
# the benchmarks' padded PIN checks and random layered circuits of 10^4, 10^5
# and 10^6 gates: the whole run, reading the pickle and the replay included.
# Times are CPU times (user + system): on a shared machine wall-clock time
# measures the neighbours too; the limit is the solver's, in wall-clock time.
#
# usage: bench/solve_figures.sh BUILD_DIR [LIMIT_SECONDS]
# BUILD_DIR holds kiosk-circuit and bench-circuit (configure with
# -DKIOSK_BUILD_BENCH=ON). Prints a Markdown table.
set -eu

build=$1
limit=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # NAME FILE
  gates=$("$build/kiosk-circuit" check "$2" --solve-time 0 | sed -n 's/^  gates: \([0-9]*\).*/\1/p')
  /usr/bin/time -f '%U %S %e %M' -o "$work/time" \
    "$build/kiosk-circuit" solve "$2" --time-limit "$limit" >"$work/out" || true
  read -r user system wall peak_kb <"$work/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  echo "| $1 | $gates | $(tail -n 1 "$work/out") | ${cpu} s | ${wall} s | $((peak_kb / 1024)) MiB |"
}

echo "| circuit | gates | verdict | CPU | wall | peak memory |"
echo "|---|---:|---|---:|---:|---:|"
measure demo "$root/circuits/demo.pkl"
for shape in padded-pin-check random-layered; do
  for gates in 10000 100000 1000000; do
    "$build/bench-circuit" "$shape" "$gates" "$work/circuit.pkl"
    measure "$shape" "$work/circuit.pkl"
  done
done
