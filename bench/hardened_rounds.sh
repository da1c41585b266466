#!/bin/sh
# The rounds table of `kiosk-circuit pin --hardened`: for R = 1, 2, ... the
# circuit's gate count and how long `kiosk-circuit solve` needs to find the
# PIN, up to the first R that it does not crack within the limit.
#
# usage: bench/hardened_rounds.sh KIOSK_CIRCUIT [LIMIT_SECONDS [PIN [MAX_ROUNDS]]]
# Prints a Markdown table. The limit (default 600) is CPU time, enforced with
# ulimit -t: on a shared machine wall-clock time measures the neighbours too.
# Each solver run takes one core for up to that long.
set -eu

tool=$1
limit=${2:-600}
pin=${3:-4821937605182736}
max_rounds=${4:-27}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| rounds | gates | solve (CPU) | wall | peak memory | found |"
echo "|---:|---:|---:|---:|---:|---|"
rounds=1
while [ "$rounds" -le "$max_rounds" ]; do
  circuit="$work/r$rounds.pkl"
  "$tool" pin "$pin" --hardened --rounds "$rounds" -o "$circuit"
  gates=$("$tool" check "$circuit" --solve-time 0 | sed -n 's/^  gates: \([0-9]*\).*/\1/p')
  : >"$work/out"
  /usr/bin/time -f '%U %S %e %M' -o "$work/time" \
    sh -c 'ulimit -t "$1"; exec "$2" solve "$3" --max 1' - "$limit" "$tool" "$circuit" \
    >"$work/out" 2>/dev/null || true
  # After a kill, time's first line says so; its figures are the last line.
  read -r user system wall peak_kb <<EOT
$(tail -n 1 "$work/time")
EOT
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  found=$(head -n 1 "$work/out")
  if ! echo "$found" | grep -qx '[0-9]\{16\}'; then
    echo "| $rounds | $gates | over ${limit} s | ${wall} s | $((peak_kb / 1024)) MiB | not found |"
    break
  fi
  if [ "$found" = "$pin" ]; then found="the PIN"; else found="another PIN: $found"; fi
  echo "| $rounds | $gates | ${cpu} s | ${wall} s | $((peak_kb / 1024)) MiB | $found |"
  rounds=$((rounds + 1))
done
