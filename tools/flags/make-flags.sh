#!/usr/bin/env bash
# Renders one small PNG per ISO 3166-1 alpha-2 country code into assets/flags/ from the
# SVG flag set of the npm package named below. The package is fetched with npm into a
# temporary folder, so nothing of it stays in the tree except the rendered pictures.
# The PNGs are committed: a normal build never needs the registry.
#
# Usage: tools/flags/make-flags.sh            (renders every code of the package)
set -euo pipefail

PACKAGE=flag-icons
VERSION=7.5.0
WIDTH=64
HEIGHT=48

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/assets/flags"
for tool in npm rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "make-flags: '$tool' is required" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$PACKAGE@$VERSION" >/dev/null && tar -xzf ./*.tgz)
src="$work/package/flags/4x3"
[ -d "$src" ] || { echo "make-flags: $PACKAGE@$VERSION has no flags/4x3 folder" >&2; exit 1; }
license="$(node -e "console.log(require('$work/package/package.json').license)")"

mkdir -p "$out"
rm -f "$out"/*.png
count=0
for svg in "$src"/*.svg; do
  code="$(basename "$svg" .svg)"
  # Only the two-letter country codes: the package also carries regional flags
  # (for example "gb-eng", "eu", "un") that are not ISO 3166-1 alpha-2 codes.
  [[ "$code" =~ ^[a-z]{2}$ ]] || continue
  # Two-letter names that are not assigned country codes: the European Union, the
  # United Nations, Kosovo's user-assigned code and the package's "unknown" picture.
  case "$code" in eu | un | xk | xx) continue ;; esac
  rsvg-convert --width "$WIDTH" --height "$HEIGHT" --keep-aspect-ratio --format png \
    --output "$out/$code.png" "$svg"
  count=$((count + 1))
done
printf "%s %s %s\n" "$PACKAGE" "$VERSION" "$license" >"$out/SOURCE.txt"
echo "make-flags: wrote $count flags from $PACKAGE@$VERSION ($license) to assets/flags/"
