#!/usr/bin/env bash
# Builds and tests the committed tree on a fresh, minimal Debian of another release, as a new
# office computer would have it: debootstrap makes the system in a scratch folder, the tree is
# cloned into it, and there, with nothing installed by hand, scripts/run.sh must install what
# it needs, build the program and show its main window (on Xvfb), and scripts/test.sh must
# pass. CI builds on one release only; run this before every release for the other one.
# Needs root (debootstrap, mount, chroot) and about half an hour on two cores.
#
# Usage: scripts/other-release-check.sh [RELEASE]   (a Debian code name, by default trixie)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
release=${1:-trixie}
root=$(mktemp -d /var/tmp/votarel-"$release".XXXXXX)
# mktemp makes the folder for its owner alone; as the system's root folder it must be open to
# every user, as on a real system (the tests run steps as an ordinary user).
chmod 755 "$root"
mounts=(proc sys dev dev/pts dev/shm)
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount --lazy "$root/${mounts[i]}" 2>/dev/null || true; done
  # The system's own /dev and /sys are mounted inside: nothing is removed while any still is.
  if grep -q " $root/" /proc/mounts; then
    echo "still mounted under $root; not removed" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
echo "making a fresh Debian $release in $root"
debootstrap --variant=minbase "$release" "$root" http://deb.debian.org/debian >"$root.log" 2>&1 \
  || { tail -n 20 "$root.log" >&2; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
mount --bind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/"
git clone -q . "$root/root/votarel"
# As a user's login would have it: no locale, the usual PATH.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    /bin/bash -c "cd /root/votarel || exit 1; $1"
}
# The first command installs, builds and starts the program (run.sh ends by becoming it);
# off screen it must keep running. Processes are told by their number: the machine's own
# processes are visible from inside the chroot.
in_root '(exec env QT_QPA_PLATFORM=offscreen scripts/run.sh >/tmp/run.log 2>&1) & runner=$!
  until readlink /proc/$runner/exe | grep -q "/build/release/bin/votarel$"; do
    kill -0 $runner 2>/dev/null || { tail -n 30 /tmp/run.log; echo "scripts/run.sh stopped" >&2; exit 1; }
    sleep 1
  done
  sleep 5
  kill $runner || { tail -n 30 /tmp/run.log; echo "the program did not keep running" >&2; exit 1; }'
# Again on a virtual display of its own (the first run installed Xvfb): its window must show.
cat >"$root/tmp/show.sh" <<'SHOW'
#!/bin/bash
(exec scripts/run.sh >/tmp/run2.log 2>&1) &
runner=$!
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name Votarel 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.5
done
kill $runner 2>/dev/null
[ -n "$window" ] || { tail -n 30 /tmp/run2.log; echo "no Votarel window appeared" >&2; exit 1; }
SHOW
chmod +x "$root/tmp/show.sh"
in_root 'xvfb-run -a -s "-screen 0 1366x768x24" /tmp/show.sh'
echo "scripts/run.sh built and started the program on Debian $release"
in_root 'scripts/test.sh'
echo "scripts/test.sh passed on Debian $release"
