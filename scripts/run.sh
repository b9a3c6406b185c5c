#!/usr/bin/env bash
# Builds the release configuration and starts the desktop program (it needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/votarel "$@"
