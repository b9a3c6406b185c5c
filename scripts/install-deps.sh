#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Works on Debian 12 and 13: where a release names a package differently, the first of the
# alternatives (a|b) that the release has is taken; the fuzzing compiler is the release's own
# clang (Debian's clang and libclang-rt-dev name its default version).
#
# Usage: scripts/install-deps.sh [PACKAGE...]   (packages needed besides these, such as the
#   arm64 build's)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libturbojpeg0-dev libjpeg62-turbo-dev libexif-dev libssl-dev
  fonts-noto-cjk fonts-wqy-microhei
  # The toolbar's 48-pixel pictures: Debian 13 moved them into the legacy theme.
  "adwaita-icon-theme-legacy|adwaita-icon-theme"
  libreoffice-calc-nogui libreoffice-dev libfreexl-dev
  libsane-dev time poppler-utils
  dpkg-dev file desktop-file-utils xvfb xauth xdotool debootstrap lintian
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev git
  # The format check's one formatter; a release without it skips the check.
  "clang-format-14|"
  "$@"
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
available() { [ -n "$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v '(none)')" ]; }

sudo=()
need_root() {
  if [ "$(id -u)" -ne 0 ] && [ ${#sudo[@]} -eq 0 ]; then
    command -v sudo >/dev/null || { echo "需要以 root 身份运行，或安装 sudo: $*" >&2; exit 1; }
    sudo=(sudo)
  fi
}

updated=false
update() {
  $updated && return
  need_root "$@"
  "${sudo[@]}" apt-get update -qq
  updated=true
}
# A machine whose package lists were emptied knows no package yet.
available cmake || update
# From each a|b the first package the release has; an empty last alternative makes it optional.
pick() {
  local option options
  IFS='|' read -r -a options <<<"$1|"
  for option in "${options[@]}"; do
    [ -z "$option" ] && return 0
    available "$option" && { echo "$option"; return 0; }
  done
  return 1
}
missing=()
for package in "${packages[@]}"; do
  if [[ "$package" == *"|"* ]]; then
    group=$package
    package=$(pick "$group") || { update "$group"; package=$(pick "$group") \
      || { echo "无法安装：这个 Debian 版本没有 ${group//|/、}" >&2; exit 1; }; }
    [ -z "$package" ] && continue
  fi
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
update "${missing[@]}"
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
