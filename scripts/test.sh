#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
# The fuzz targets replay their seed corpus and every input that once found a fault.
scripts/fuzz.sh 0
ctest --preset debug -j "$(nproc)"
