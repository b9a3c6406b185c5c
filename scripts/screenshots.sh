#!/usr/bin/env bash
# Takes pictures of the main window, the new-project wizard, a project window showing the
# results of the sample ballots, the results view and the first page of the result report,
# into docs/screenshots, under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if ! command -v xvfb-run >/dev/null; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"
mkdir -p docs/screenshots
# Dates and numbers as a Chinese desktop shows them.
LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" build/release/bin/votarel-screenshots docs/screenshots
# The first page of the sample count's result report, as the guide shows it.
report=$(ls -t build/release/bin/sample-ballots/*-计票结果.pdf | head -1)
pdftoppm -png -r 90 -f 1 -l 1 -singlefile "$report" docs/screenshots/report-page
ls docs/screenshots
