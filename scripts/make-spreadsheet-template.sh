#!/usr/bin/env bash
# Remakes data/选票.xls from its source forms/选票.fods with LibreOffice (Debian's
# libreoffice-calc-nogui). Run by hand after changing the source; the result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp forms/选票.fods "$work/template.fods"
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to xls --outdir "$work" "$work/template.fods"
cp "$work/template.xls" data/选票.xls
echo "data/选票.xls remade"
