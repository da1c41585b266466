#!/bin/sh
# The rounds table of `kiosk-circuit pin --hardened`: for R = 1, 2, ... the
# circuit's gate count and how long `kiosk-circuit solve` needs to find the
# PIN, up to the first R that it does not crack within the time limit.
#
# usage: bench/hardened_rounds.sh KIOSK_CIRCUIT [LIMIT_SECONDS [PIN [MAX_ROUNDS]]]
# Prints a Markdown table. Each solver run takes one core for up to LIMIT
# seconds (default 600).
set -eu

tool=$1
limit=${2:-600}
pin=${3:-4821937605182736}
max_rounds=${4:-27}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| rounds | gates | solve | peak memory | found |"
echo "|---:|---:|---:|---:|---|"
rounds=1
while [ "$rounds" -le "$max_rounds" ]; do
  circuit="$work/r$rounds.pkl"
  "$tool" pin "$pin" --hardened --rounds "$rounds" -o "$circuit"
  gates=$("$tool" check "$circuit" --solve-time 0 | sed -n 's/^  gates: \([0-9]*\).*/\1/p')
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$tool" solve "$circuit" --max 1 --time-limit "$limit" >"$work/out" || true
  read -r seconds peak_kb <"$work/time"
  verdict=$(tail -n 1 "$work/out")
  found=$(head -n 1 "$work/out")
  case $verdict in
    unknown*) echo "| $rounds | $gates | over ${limit} s | $((peak_kb / 1024)) MiB | not found |"; break ;;
  esac
  if [ "$found" = "$pin" ]; then found="the PIN"; else found="another PIN: $found"; fi
  echo "| $rounds | $gates | ${seconds} s | $((peak_kb / 1024)) MiB | $found |"
  rounds=$((rounds + 1))
done
