#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The C++ lines changed since the check began are laid out as .clang-format says.
scripts/check-format.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
# Each fuzz target replays its seed corpus and every input that once found a fault, then
# fuzzes for 20 seconds from a fixed seed.
FUZZ_SEED=1 scripts/fuzz.sh 20
ctest --preset debug -j "$(nproc)"
# The Debian package: built, installed with apt on this machine, started, and removed again;
# then installed on a fresh, minimal Debian of its release and of each later one, where its
# declared dependencies must carry it.
scripts/package.sh --install-check
scripts/fresh-install-check.sh
