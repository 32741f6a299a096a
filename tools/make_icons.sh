#!/usr/bin/env bash
# Draws the application icons (a rounded tile with a trace line) with ImageMagick.
# Run by hand when the artwork changes; the results are committed under icons/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p icons
tile() {  # size output
  local s=$1 r=$(( $1 / 5 )) w=$(( $1 / 12 + 1 ))
  convert -size "${s}x${s}" xc:none \
    -fill '#1f6feb' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \
    -stroke white -strokewidth "$w" -fill none \
    -draw "polyline $((s*2/10)),$((s*7/10)) $((s*4/10)),$((s*4/10)) $((s*6/10)),$((s*6/10)) $((s*8/10)),$((s*3/10))" \
    -define png:color-type=6 -depth 8 "PNG32:$2"
}
tile 32 icons/32x32.png
tile 128 icons/128x128.png
tile 256 icons/128x128@2x.png
tile 16 /tmp/icon16.$$.png; tile 48 /tmp/icon48.$$.png
convert /tmp/icon16.$$.png icons/32x32.png /tmp/icon48.$$.png icons/128x128@2x.png icons/icon.ico
rm -f /tmp/icon16.$$.png /tmp/icon48.$$.png
# icns: the magic, the total length, then PNG entries (ic07 = 128 px, ic08 = 256 px).
entry() { printf '%s' "$1"; printf '%08x' $(( $(stat -c %s "$2") + 8 )) | xxd -r -p; cat "$2"; }
{ entry ic07 icons/128x128.png; entry ic08 icons/128x128@2x.png; } > icons/icon.icns.body
{ printf 'icns'; printf '%08x' $(( $(stat -c %s icons/icon.icns.body) + 8 )) | xxd -r -p; cat icons/icon.icns.body; } > icons/icon.icns
rm icons/icon.icns.body
