#!/usr/bin/env bash
# Builds the Debian package (build/package/votarel_VERSION_ARCH.deb) from the release build.
# With --install-check it then installs the package with apt on this machine and checks
# the installation: the files are where the program looks for them, the desktop entry is
# valid, the installed program starts off screen and seeds a new user's data folder, its
# 使用说明 button opens the installed guide, and the installed command-line tool counts the
# sample ballots, writes their result report and exports them to a workbook that is read back. The package is removed again
# unless it was installed before.
#
# Usage: scripts/package.sh [--install-check]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
rm -rf build/package
# The guide's file name is Chinese: the archive library reads names in the locale's character
# set, so a session without a UTF-8 locale (a newly installed system's) could not pack it.
LC_ALL=C.UTF-8 cpack --config build/release/CPackConfig.cmake -B build/package >/dev/null
deb=$(ls build/package/votarel_*.deb)
echo "built $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
# Debian's package checker: no errors allowed; its warnings are printed for a reader.
lintian --fail-on error --tag-display-limit 0 "$deb"
[ "${1:-}" = "--install-check" ] || exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
was_installed=false
dpkg-query -W -f='${Status}' votarel 2>/dev/null | grep -q "install ok installed" && was_installed=true
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
cleanup() {
  rm -rf "$home"
  $was_installed || "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq votarel >/dev/null
}
home=$(mktemp -d)
trap cleanup EXIT

fail() { echo "installation check failed: $*" >&2; exit 1; }
for file in /usr/bin/votarel /usr/bin/votarel-cli /usr/share/applications/votarel.desktop \
    /usr/share/icons/hicolor/48x48/apps/votarel.png /usr/share/icons/hicolor/256x256/apps/votarel.png \
    /usr/share/doc/votarel/使用说明.html /usr/share/doc/votarel/screenshots/results.png \
    /usr/share/votarel/data/选票.xls /usr/share/votarel/data/项目A.qzc /usr/share/votarel/data/ballot-30.qzt \
    /usr/share/votarel/sample-ballots/ballot0001.jpg; do
  [ -e "$file" ] || fail "$file is missing"
done
if [ -x build/release/bin/votarel-office ]; then
  [ -x /usr/lib/votarel/votarel-office ] || fail "the office helper is missing"
fi
desktop-file-validate /usr/share/applications/votarel.desktop || fail "the desktop entry is not valid"

# The installed program, off screen, as a user who has never run it: it must keep running
# (timeout ends it with 124) and make the user's data folder from the installed seed.
set +e
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen \
  timeout 8 /usr/bin/votarel 2>"$home/votarel.err"
status=$?
set -e
[ "$status" -eq 124 ] || { cat "$home/votarel.err" >&2; fail "votarel exited with $status"; }
[ -f "$home/.local/share/Votarel/项目A.qzc" ] || fail "the user's data folder was not seeded"

# On a virtual X display, a click on the toolbar's 使用说明 (the tenth button, whose place
# is fixed by the toolbar's layout) must hand the installed guide to the desktop's opener,
# here a stand-in xdg-open that writes down what it was given. The program first makes sure
# something can show a web page: a stand-in browser stands for the one a desktop has.
mkdir -p "$home/bin"
printf '#!/bin/sh\necho "$@" >> "%s/opened"\n' "$home" >"$home/bin/xdg-open"
printf '#!/bin/sh\nexit 0\n' >"$home/bin/x-www-browser"
chmod +x "$home/bin/xdg-open" "$home/bin/x-www-browser"
cat >"$home/click-help.sh" <<'CLICK'
#!/bin/bash
/usr/bin/votarel 2>/dev/null &
pid=$!
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --pid "$pid" --name "Votarel" 2>/dev/null | tail -1)
  [ -n "$window" ] && break
  sleep 0.2
done
xdotool windowsize --sync "$window" 1000 700
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 655)) $((Y + 25)) click 1
sleep 2
kill "$pid"
CLICK
chmod +x "$home/click-help.sh"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" PATH="$home/bin:$PATH" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" "$home/click-help.sh"
grep -q "file:///usr/share/doc/votarel/%E4%BD%BF%E7%94%A8%E8%AF%B4%E6%98%8E.html" "$home/opened" 2>/dev/null \
  || fail "使用说明 did not open the installed guide"

# The installed command-line tool counts a copy of the sample ballots (the run log is
# written into the picture folder).
cp -r /usr/share/votarel/sample-ballots "$home/ballots"
HOME="$home" /usr/bin/votarel-cli count /usr/share/votarel/data/项目A.qzc "$home/ballots" >"$home/count.out" 2>&1 \
  || { cat "$home/count.out" >&2; fail "votarel-cli count failed"; }
grep -q "王伟" "$home/count.out" || fail "votarel-cli count printed no results"
# and writes the result report beside the run log, its text readable back from the PDF.
HOME="$home" /usr/bin/votarel-cli report /usr/share/votarel/data/项目A.qzc "$home/ballots" >"$home/report.out" 2>&1 \
  || { cat "$home/report.out" >&2; fail "votarel-cli report failed"; }
pdftotext "$home"/ballots/*-计票结果.pdf - | grep -q "王伟" || fail "the result report holds no names"
# It scans through SANE: ten pages from the virtual test device's feeder.
mkdir "$home/sane" && echo test > "$home/sane/dll.conf"
SANE_CONFIG_DIR="$home/sane" HOME="$home" /usr/bin/votarel-cli scan "$home/scanned" --device test:0 >"$home/scan.out" 2>&1 \
  || { cat "$home/scan.out" >&2; fail "votarel-cli scan failed"; }
grep -q "扫描完成，已保存10张" "$home/scan.out" || fail "votarel-cli scan did not scan the test device's ten pages"

# The installed tool exports through the installed office helper (in /usr/lib/votarel),
# from a relative picture folder; the workbook is read back through LibreOffice.
if command -v soffice >/dev/null; then
  (cd "$home" && HOME="$home" /usr/bin/votarel-cli count /usr/share/votarel/data/项目A.qzc ballots \
      --export 统计结果 >"$home/export.out" 2>&1) || { cat "$home/export.out" >&2; fail "votarel-cli count --export failed"; }
  HOME="$home" soffice --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76 \
    --outdir "$home/csv" "$home/ballots/统计结果.xls" >/dev/null 2>&1 || fail "the exported workbook could not be read"
  grep -q "王伟" "$home/csv/统计结果.csv" || fail "the exported workbook holds no names"
fi
echo "installation check passed: $deb"
