#!/usr/bin/env bash
# Counting speed against the floor of decoding the same JPEGs, for 1 and 2 jobs, and peak
# memory for 300 and 3000 ballots. Goal: ratio at most 1.3 with 1 job and 0.75 with 2 jobs
# (both cores busy); peak memory under 200 MB and flat from 300 to 3000 ballots.
#
# Usage: bench/speed_bench.sh [BUILD_DIR]   (default build/release, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ -x "$build/bin/votarel-cli" ] || { cmake --preset release && cmake --build --preset release; }
cli="$build/bin/votarel-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Generating 300 synthetic 200-dpi A4 JPEG ballots..."
"$cli" synth "$build/bin/data/项目A.qzc" -o "$work/300" --count 300 --seed 7 --dpi 200 --format jpg 2>/dev/null
mkdir "$work/3000"
for k in 0 1 2 3 4 5 6 7 8 9; do
  for f in "$work"/300/*.jpg; do ln "$f" "$work/3000/k${k}_$(basename "$f")"; done
done

measure() {  # prints "seconds peak-KB" for one count run
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" count "$build/bin/data/项目A.qzc" "$1" --jobs "$2" >/dev/null 2>&1
  cat "$work/time"
}

"$build/bin/decode_floor" "$work/300" >/dev/null  # warm the file cache
floor=$("$build/bin/decode_floor" "$work/300")
read -r one one_kb < <(measure "$work/300" 1)
read -r two two_kb < <(measure "$work/300" 2)
read -r big big_kb < <(measure "$work/3000" 2)
awk -v floor="$floor" -v one="$one" -v one_kb="$one_kb" -v two="$two" -v two_kb="$two_kb" \
    -v big="$big" -v big_kb="$big_kb" 'BEGIN {
  printf "%-28s %8s %8s %10s\n", "", "seconds", "ratio", "peak MB"
  printf "%-28s %8.2f %8.2f %10s\n", "floor: decode 300 JPEGs", floor, 1, "-"
  printf "%-28s %8.2f %8.2f %10.1f\n", "count 300, 1 job", one, one / floor, one_kb / 1024
  printf "%-28s %8.2f %8.2f %10.1f\n", "count 300, 2 jobs", two, two / floor, two_kb / 1024
  printf "%-28s %8.2f %8.2f %10.1f\n", "count 3000, 2 jobs", big, big / floor / 10, big_kb / 1024
}'
echo "goals: 1 job <= 1.30, 2 jobs <= 0.75, peak < 200 MB and flat"
