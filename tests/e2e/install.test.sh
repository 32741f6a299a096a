#!/usr/bin/env bash
# The install step lays out the application folder and a relative link to its executable.
set -euo pipefail
exe=$(realpath "$1")
build=${TRACEL_BINARY_DIR:-$(dirname "$exe")}
prefix=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
app="$prefix/lib/orrendal-tracel"
[ -x "$app/bin/orrendal-tracel" ] || fail "no executable in the application folder"
cmp -s "$app/bin/orrendal-tracel" "$exe" || fail "installed executable differs from the build"
for icon in 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico; do
  [ -s "$app/icons/$icon" ] || fail "missing icon $icon"
done
[ -L "$prefix/bin/orrendal-tracel" ] || fail "bin/orrendal-tracel is not a link"
[ "$(readlink "$prefix/bin/orrendal-tracel")" = "../lib/orrendal-tracel/bin/orrendal-tracel" ] \
  || fail "link target $(readlink "$prefix/bin/orrendal-tracel")"
# The desktop entry declares the URL scheme and launches the installed executable with the URL.
entry="$prefix/share/applications/orrendal-tracel.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/orrendal-tracel;' "$entry" || fail "scheme not declared: $(cat "$entry")"
grep -qx "Exec=\"$prefix/bin/orrendal-tracel\" %u" "$entry" || fail "Exec line: $(grep ^Exec= "$entry")"
# Relative: the tree still works after being moved.
mv "$prefix" "$prefix.moved" && trap 'rm -rf "$prefix.moved"' EXIT
[ "$(readlink -f "$prefix.moved/bin/orrendal-tracel")" = "$(realpath "$prefix.moved/lib/orrendal-tracel/bin/orrendal-tracel")" ] \
  || fail "link does not resolve after a move"
echo PASS
