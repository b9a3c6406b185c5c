#!/usr/bin/env bash
# Checks that the C++ lines changed since BASE are laid out as .clang-format says; lines
# nobody touched stay as they are. BASE is the commit from which the check holds (below), or
# the one given. Run with --fix to format the changed lines in place.
set -euo pipefail
cd "$(dirname "$0")/.."
# The check began here: every C++ line changed after this commit is formatted.
base=007b659572ef3a62c7c282b6a82862a51f943817
fix=false
[ "${1:-}" = --fix ] && { fix=true; shift; }
base=${1:-$base}
# One version of the formatter, the one beside the sanitizers' compiler, so that every machine
# lays out a line alike.
formatter=clang-format-14
if ! command -v git-$formatter >/dev/null; then
  # Another version would lay some lines out otherwise; a release without this one (Debian 13)
  # leaves the check to a machine that has it.
  if apt-cache policy $formatter 2>/dev/null | grep -q "Candidate: [0-9]"; then
    echo "format check: $formatter is missing (scripts/install-deps.sh)" >&2
    exit 1
  fi
  echo "format check skipped: this Debian release has no $formatter"
  exit 0
fi
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null 2>&1; then
  echo "format check skipped: this checkout does not hold commit $base"
  exit 0
fi
paths=(src tests bench fuzz)
if $fix; then
  git-$formatter --binary "$formatter" --extensions cpp,h "$base" -- "${paths[@]}" || true
  exit 0
fi
out=$(git-$formatter --binary "$formatter" --diff --extensions cpp,h "$base" -- "${paths[@]}")
case "$out" in
  "" | *"no modified files to format"* | *"did not modify any files"*)
    echo "format check: the changed lines are formatted"
    exit 0 ;;
esac
printf '%s\n' "$out"
echo "format check: the lines above are not as .clang-format lays them out; scripts/check-format.sh --fix formats them" >&2
exit 1
