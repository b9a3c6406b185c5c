#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS (default 60) from its seed corpus in fuzz/corpus. New inputs
# go to a scratch copy; findings are written as crash-* files into build/fuzz/findings.
#
# Usage: scripts/fuzz.sh [SECONDS]   (0 replays the corpus and the regression cases only,
#                                     which is what the test command does)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for target in project_file text image; do
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$target/." "$work/"
  # Inputs that once found a fault stay as regression cases.
  [ -d "fuzz/regressions/$target" ] && cp -r "fuzz/regressions/$target/." "$work/"
  echo "== fuzz_$target (${seconds}s)"
  if [ "$seconds" -eq 0 ]; then
    QT_QPA_PLATFORM=offscreen build/fuzz/bin/fuzz_$target -runs=0 -rss_limit_mb=4096 \
        -artifact_prefix=build/fuzz/findings/ "$work" 2>&1 | tail -n 2
  else
    QT_QPA_PLATFORM=offscreen build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -max_len=65536 \
        -rss_limit_mb=4096 -artifact_prefix=build/fuzz/findings/ -print_final_stats=1 "$work" 2>&1 | tail -n 4
  fi
  rm -rf "$work"
done
echo "fuzzing done: no findings"
