#!/usr/bin/env bash
# Cross-builds the release configuration for arm64 on an x86-64 (or other) Debian 12 or 13
# machine with Debian's cross compiler and the arm64 libraries installed beside the machine's
# own (multiarch), runs the core, command-line, scanning and report tests under qemu-user,
# then builds the package build/arm64-package/votarel_VERSION~debN_arm64.deb and checks its
# contents and dependencies with dpkg-deb and lintian. Installs what it needs (as root, or
# through sudo); the machine's own packages are not replaced.
#
# Usage: scripts/build-arm64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo[@]}" dpkg --add-architecture arm64
# The build machine's own tools (Qt's moc and rcc, cmake, lintian) and the arm64 libraries.
scripts/install-deps.sh crossbuild-essential-arm64 qemu-user qemu-user-binfmt \
  qt6-base-dev:arm64 qt6-qpa-plugins:arm64 libturbojpeg0-dev:arm64 libjpeg62-turbo-dev:arm64 \
  libexif-dev:arm64 libssl-dev:arm64 libsane-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 \
  libbenchmark-dev:arm64

cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVOTAREL_WERROR=ON >/dev/null
cmake --build build/arm64 -j "$(nproc)"
file build/arm64/bin/votarel | grep -q "ARM aarch64" || { echo "build/arm64/bin/votarel is not an arm64 program" >&2; exit 1; }
# The tests start arm64 programs (votarel-cli) as a user would, which needs the kernel to
# hand them to qemu: qemu-user-binfmt's registration, made here where nothing made it at boot.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  mountpoint -q /proc/sys/fs/binfmt_misc || "${sudo[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  binfmt=$(ls /usr/lib/systemd/systemd-binfmt /lib/systemd/systemd-binfmt 2>/dev/null | head -1)
  "${sudo[@]}" "$binfmt" /usr/lib/binfmt.d/qemu-aarch64.conf
fi
# qemu-user before 8.0 (Debian 12's 7.2) cannot start a process the way Qt does by default.
qemu_major=$(qemu-aarch64 --version | sed -n 's/^qemu-aarch64 version \([0-9]*\).*/\1/p')
if [ "${qemu_major:-0}" -lt 8 ]; then
  export QEMU_SET_ENV=LD_PRELOAD=$PWD/build/arm64/lib/libvotarel_qemu_without_pidfd.so
fi
# Every test of these programs, each under qemu-aarch64 (the emulator the toolchain names).
# The portable paths stand in for the x86-64 shuffles here; the recognition tests compare
# the shrink with its plain reference.
QT_QPA_PLATFORM=offscreen ctest --test-dir build/arm64 -j "$(nproc)" --output-on-failure --timeout 600 \
  -L '^(base|storage|forms|cli|recognition|counting|scanning|report)_tests$'

rm -rf build/arm64-package
# (A UTF-8 locale for the guide's Chinese file name, as in scripts/package.sh.)
LC_ALL=C.UTF-8 DEB_HOST_ARCH=arm64 cpack --config build/arm64/CPackConfig.cmake -B build/arm64-package >/dev/null
deb=$(ls build/arm64-package/votarel_*_arm64.deb)
echo "built $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
for program in usr/bin/votarel usr/bin/votarel-cli; do
  [ -f "$contents/$program" ] || { echo "$program is not in the package" >&2; exit 1; }
  file "$contents/$program" | grep -q "ARM aarch64" || { echo "$program in the package is not an arm64 program" >&2; exit 1; }
done
[ -f "$contents/usr/share/votarel/data/项目A.qzc" ] || { echo "the package holds no sample project" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q "libqt6core6" || { echo "the package does not depend on Qt's libraries" >&2; exit 1; }
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "arm64 build checked: $deb"
