#!/usr/bin/env bash
# Installs the Debian package on a fresh, minimal Debian of each release it is meant for, the
# one it was built on and the later ones (Debian 12 and 13 for a ~deb12 package, 13 for a
# ~deb13 one), each made with debootstrap in a scratch folder (needs root), with apt and
# without recommended packages, so that the package's declared dependencies alone must carry
# it; then starts the installed program off screen as a new user and counts the sample
# ballots with the installed tool, which also writes their result report with its font
# embedded, and scans ten pages from SANE's virtual test device (the package's dependencies
# bring SANE).
#
# Usage: scripts/fresh-install-check.sh [RELEASE...]   (after scripts/package.sh)
#   RELEASE: Debian code names, by default those of bookworm (12) and trixie (13) that the
#   package can be installed on.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build/package/votarel_*.deb)
# debootstrap, mount and chroot need root.
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
check_release() {
  local release=$1
  root=$(mktemp -d)
  chmod 755 "$root"  # the system's root folder, open to every user as on a real system
  cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
  }
  trap cleanup EXIT
  echo "making a fresh Debian $release in $root"
  debootstrap --variant=minbase "$release" "$root" http://deb.debian.org/debian >"$root.log" 2>&1 \
    || { tail -n 20 "$root.log" >&2; exit 1; }
  rm -f "$root.log"
  cp "$deb" "$root/tmp/"
  mount -t proc proc "$root/proc"
  chroot "$root" /bin/sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") >/dev/null"
  chroot "$root" /bin/sh -c '
    set -e
    export HOME=/tmp/user LANG=C.UTF-8
    mkdir -p "$HOME" && cd "$HOME"
    status=0
    QT_QPA_PLATFORM=offscreen timeout 8 votarel 2>/dev/null || status=$?
    [ "$status" -eq 124 ] || { echo "votarel exited with $status" >&2; exit 1; }
    [ -f .local/share/Votarel/项目A.qzc ] || { echo "the data folder was not seeded" >&2; exit 1; }
    cp -r /usr/share/votarel/sample-ballots ballots
    votarel-cli count .local/share/Votarel/项目A.qzc ballots 2>/dev/null | grep -q "王伟"
    votarel-cli report .local/share/Votarel/项目A.qzc ballots 2>/dev/null
    grep -q "/BaseFont /WenQuanYiMicroHei" ballots/*-计票结果.pdf \
      || { echo "the report does not embed its font" >&2; exit 1; }
    mkdir sane && echo test > sane/dll.conf
    SANE_CONFIG_DIR=$HOME/sane votarel-cli scan scanned --device test:0 2>/dev/null
    [ "$(ls scanned | grep -c "^ballot00[01][0-9].jpg$")" -eq 10 ] \
      || { echo "scanning from the SANE test device did not give ten pages" >&2; exit 1; }
  '
}
releases=("$@")
if [ ${#releases[@]} -eq 0 ]; then
  # A package carries its release's library names and versions: it installs on that release
  # and the later ones, never on an earlier one (a ~deb13 package asks for Qt 6.8).
  built_for=$(dpkg-deb --field "$deb" Version | sed -n 's/.*~deb\([0-9]*\)$/\1/p')
  for known in bookworm:12 trixie:13; do
    if [ -z "$built_for" ] || [ "${known#*:}" -ge "$built_for" ]; then releases+=("${known%:*}"); fi
  done
  [ ${#releases[@]} -gt 0 ] || { echo "no known Debian release to check $deb on; name one" >&2; exit 1; }
fi
for release in "${releases[@]}"; do
  check_release "$release"
  cleanup
  trap - EXIT
  echo "fresh installation check passed on $release: $deb"
done
