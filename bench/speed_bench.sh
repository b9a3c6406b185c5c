#!/usr/bin/env bash
# Counting speed against a floor, for 1 and 2 jobs, and peak memory for 300 and 3000
# ballots, on a folder mixed as real ones are: 150, 200 and 300 dpi, JPEG quality 50 to 92,
# two in three grey, and one file in ten a bitmap of 1, 8 or 24 bits (bench/mixed_scans).
# The floor is what any program must do with the folder: libjpeg-turbo's full decode of the
# JPEGs, reading the bitmaps' bytes, and the SHA-256 of every file (bench/decode_floor.cpp).
# The ratio to the bare decode and reading, without the checksums, is shown beside it.
# Goals: at most 1.25 times the floor with 1 job and 0.72 with 2 jobs (both cores busy);
# peak memory at most 120 MB with 2 jobs, flat from 300 to 3000 ballots; a 14000 x 14000
# scan still counts.
#
# Usage: bench/speed_bench.sh [BUILD_DIR] [SEED]   (default build/release, built first)
# SEED (default 0) draws another folder of the same mix, held out from the one tuned on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seed=${2:-0}
[ -x "$build/bin/votarel-cli" ] && [ -x "$build/bin/mixed_scans" ] || { cmake --preset release && cmake --build --preset release; }
cli="$build/bin/votarel-cli"
project="$build/bin/data/项目A.qzc"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Generating 300 synthetic A4 ballots, mixed as real folders are..."
mkdir "$work/300" "$work/3000" "$work/huge"
for dpi in 150 200 300; do
  "$cli" synth "$project" -o "$work/src$dpi" --count 100 --seed "$((dpi + 1000 * seed))" --dpi "$dpi" --format bmp --colour 2>/dev/null
  "$build/bin/mixed_scans" "$work/src$dpi" "$work/300" "d${dpi}_"
done
"$build/bin/mixed_scans" "$work/src300" "$work/huge" "huge_" --huge
rm -rf "$work"/src*
for k in 0 1 2 3 4 5 6 7 8 9; do
  for f in "$work"/300/*; do ln "$f" "$work/3000/k${k}_$(basename "$f")"; done
done

measure() {  # prints "seconds peak-KB" for one count run
  /usr/bin/time -f "%e %M" -o "$work/time" "$cli" count "$project" "$1" --jobs "$2" >/dev/null 2>&1
  cat "$work/time"
}

# Shared machines are noisy: the floor and the counts of 300 ballots run in turn three times,
# each count is set against the floor run just before it, and the ratio shown is the median
# of the three (the seconds shown are the best). The 3000 are set against the best floor.
"$build/bin/decode_floor" "$work/300" >/dev/null  # warm the file cache
for round in 1 2 3; do
  read -r floor jpeg_s bmp_s sha_s jpegs bmps < <("$build/bin/decode_floor" "$work/300")
  read -r one one_kb < <(measure "$work/300" 1)
  read -r two two_kb < <(measure "$work/300" 2)
  echo "$floor $jpeg_s $bmp_s $jpegs $bmps $one $one_kb $two $two_kb $sha_s" >>"$work/rounds"
done
read -r big big_kb < <(measure "$work/3000" 2)
read -r huge huge_kb < <(measure "$work/huge" 2)
huge_counted=$(cat "$work/huge/"*-log.txt 2>/dev/null | grep -c "huge_" || true)
awk -v big="$big" -v big_kb="$big_kb" -v huge="$huge" -v huge_kb="$huge_kb" '
function median(a, n,   i, j, t) {
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
function low(x, y) { return y == "" || x < y ? x : y }
{
  n++; floor = low($1, floor); bmp_s = low($3, bmp_s); jpegs = $4; bmps = $5
  one = low($6, one); two = low($8, two); if ($7 > one_kb) one_kb = $7; if ($9 > two_kb) two_kb = $9
  r1[n] = $6 / $1; r2[n] = $8 / $1; sha = low($10, sha)
  b1[n] = $6 / ($1 - $10); b2[n] = $8 / ($1 - $10)
}
END {
  printf "%-42s %8s %8s %12s %10s\n", "", "seconds", "ratio", "w/o SHA-256", "peak MB"
  printf "%-42s %8.2f %8.2f %12s %10s\n", "floor: " jpegs " JPEGs decoded, " bmps " bitmaps read", floor, 1, "", "-"
  printf "%-42s %8.2f %8s %12s %10s\n", "  of which reading the bitmaps", bmp_s, "", "", "-"
  printf "%-42s %8.2f %8s %12s %10s\n", "  of which the SHA-256 of every file", sha, "", "", "-"
  printf "%-42s %8.2f %8.2f %12.2f %10.1f\n", "count 300, 1 job", one, median(r1, n), median(b1, n), one_kb / 1024
  printf "%-42s %8.2f %8.2f %12.2f %10.1f\n", "count 300, 2 jobs", two, median(r2, n), median(b2, n), two_kb / 1024
  printf "%-42s %8.2f %8.2f %12.2f %10.1f\n", "count 3000, 2 jobs", big, big / floor / 10, big / (floor - sha) / 10, big_kb / 1024
  printf "%-42s %8.2f %8s %12s %10.1f\n", "count one 14000 x 14000 grey JPEG", huge, "", "", huge_kb / 1024
}' "$work/rounds"
echo "goals: 1 job <= 1.25, 2 jobs <= 0.72, peak <= 120 MB and flat; log lines naming the huge scan: $huge_counted (1 when counted)"
