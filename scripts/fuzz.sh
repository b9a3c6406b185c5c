#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS (default 60) from its seed corpus in fuzz/corpus. New inputs
# go to a scratch copy; findings are written as crash-* files into build/fuzz/findings.
#
# Usage: scripts/fuzz.sh [SECONDS]   (0 replays the corpus and the regression cases only)
# FUZZ_SEED=N fixes libFuzzer's random seed, so that a short run in CI tries the same
# mutations every time (how far it gets still depends on the machine's speed).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seed=${FUZZ_SEED:-0}  # 0: libFuzzer picks one
scripts/install-deps.sh
# Configured afresh each time: a build folder made with another compiler (the fuzzing
# compiler is the release's default clang) would otherwise keep a cache CMake has to drop,
# and with it the preset's settings.
cmake --preset fuzz --fresh >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for target in project_file text image; do
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$target/." "$work/"
  # Inputs that once found a fault stay as regression cases.
  [ -d "fuzz/regressions/$target" ] && cp -r "fuzz/regressions/$target/." "$work/"
  echo "== fuzz_$target (${seconds}s)"
  if [ "$seconds" -eq 0 ]; then
    options=(-runs=0)
  else
    options=(-max_total_time="$seconds" -seed="$seed" -max_len=65536 -print_final_stats=1)
  fi
  if ! QT_QPA_PLATFORM=offscreen build/fuzz/bin/fuzz_$target "${options[@]}" -rss_limit_mb=4096 \
        -artifact_prefix=build/fuzz/findings/ "$work" >"$work.log" 2>&1; then
    cat "$work.log"  # the whole report: what failed, where, and the input's file
    exit 1
  fi
  tail -n 4 "$work.log"
  rm -f "$work.log"
  rm -rf "$work"
done
echo "fuzzing done: no findings"
