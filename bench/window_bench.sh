#!/usr/bin/env bash
# The project window counting 300 and 5000 synthetic 200-dpi ballots off screen: the
# longest pause of its event loop, how often the status line changed and the window
# repainted, and peak memory. Goal: no pause a person would notice (under 100 ms at the 99th
# percentile) and peak memory for 5000 within 10 % of that for 300. Then the same window
# scanning 40 pages from SANE's virtual test device (a private SANE configuration naming only
# it), with the same goal for the pauses while the pages arrive.
#
# Usage: bench/window_bench.sh [BUILD_DIR] [SCANS]   (default build/release, built first;
#        SCANS may name a folder of at least 5000 ballots made earlier by votarel-cli synth)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ -x "$build/bin/window_bench" ] || { cmake --preset release && cmake --build --preset release; }
project="$build/bin/data/项目A.qzc"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scans=${2:-}
if [ -z "$scans" ]; then
  echo "Generating 5000 synthetic 200-dpi A4 JPEG ballots (a few minutes)..."
  scans="$work/all"
  "$build/bin/votarel-cli" synth "$project" -o "$scans" --count 5000 --seed 11 --dpi 200 --format jpg >/dev/null 2>&1
fi
mkdir "$work/300" "$work/5000"
n=0
for f in "$scans"/*.jpg; do
  n=$((n + 1))
  [ "$n" -le 300 ] && ln -s "$(realpath "$f")" "$work/300/"
  [ "$n" -le 5000 ] && ln -s "$(realpath "$f")" "$work/5000/"
done
for size in 300 5000; do
  echo -n "$size: "
  QT_QPA_PLATFORM=offscreen "$build/bin/window_bench" "$project" "$work/$size" 2>/dev/null
done
mkdir "$work/sane" "$work/scanned"
echo test > "$work/sane/dll.conf"
echo -n "scan: "
SANE_CONFIG_DIR="$work/sane" QT_QPA_PLATFORM=offscreen "$build/bin/window_bench" --scan "$project" "$work/scanned" 2>/dev/null
