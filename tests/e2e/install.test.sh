#!/usr/bin/env bash
# The install step lays out the application folder and a relative link to its executable.
set -euo pipefail
exe=$(realpath "$1")
build=${TRACEL_BINARY_DIR:-$(dirname "$exe")}
work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Punctuation that a path may hold and the desktop entry can still name.
prefix="$work/tracel+1.0,a=b@c:d"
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
grep -qx "Exec=$prefix/bin/orrendal-tracel %u" "$entry" || fail "Exec line: $(grep ^Exec= "$entry")"

# Both of the desktop's openers run what the entry names, with the URL: xdg-open as a session
# without a desktop environment runs it, and GIO. A recorder stands in for the executable.
home="$work/home"
mkdir -p "$home/config" "$home/data/applications"
cp "$entry" "$home/data/applications/"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$work/ran.log" >"$app/bin/orrendal-tracel"
opener_env=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u DBUS_SESSION_BUS_ADDRESS -u BROWSER
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" DISPLAY="${DISPLAY:-:0}"
  GIO_USE_VFS=local)
"${opener_env[@]}" xdg-mime default orrendal-tracel.desktop x-scheme-handler/orrendal-tracel
"${opener_env[@]}" xdg-open "orrendal-tracel://login?via=xdg-open" || fail "xdg-open exited with $?"
"${opener_env[@]}" gio open "orrendal-tracel://login?via=gio" || fail "gio open exited with $?"
ran() { [ "$(cat "$work/ran.log" 2>/dev/null)" = "$1" ]; }
for _ in $(seq 50); do ran $'orrendal-tracel://login?via=xdg-open\norrendal-tracel://login?via=gio' && break; sleep 0.1; done
ran $'orrendal-tracel://login?via=xdg-open\norrendal-tracel://login?via=gio' \
  || fail "the openers ran: $(cat "$work/ran.log" 2>/dev/null)"

# Relative: the tree still works after being moved.
mv "$prefix" "$work/moved"
[ "$(readlink -f "$work/moved/bin/orrendal-tracel")" = "$(realpath "$work/moved/lib/orrendal-tracel/bin/orrendal-tracel")" ] \
  || fail "link does not resolve after a move"

# A prefix that the entry cannot name is refused before anything is installed.
for bad in 'with space' 'a"quote' "it's" 'back\slash' 'dollar$HOME' 'per%cent' 'semi;colon' \
    'glob[1]' 'star*' 'ta	b'; do
  if cmake --install "$build" --prefix "$work/bad/$bad" >"$work/refused.log" 2>&1; then
    fail "installed into '$bad'"
  fi
  grep -q "cannot install into" "$work/refused.log" || fail "refusal of '$bad': $(cat "$work/refused.log")"
  [ ! -e "$work/bad" ] || fail "a refused install into '$bad' left $(find "$work/bad")"
done
echo PASS
