#!/usr/bin/env bash
# The test flavour (same code, a build-made updater key), installed as the install step lays
# it out, against a stand-in update host: 204 and an older release install nothing; the
# start-up check installs a newer signed release and says so in the page; the menu's check
# then only says the update is waiting and asks nobody; Ctrl+Shift+L starts a sign-in; the
# next launch runs the new bundle, whose About item opens the about dialog.
source "$(dirname "$0")/lib.sh"

flavour="$E2E_BINARY_DIR/test-flavour"
if [ ! -x "$flavour/bin/orrendal-tracel" ]; then
  echo "SKIP: the test flavour was not built (no minisign?)"
  exit 0
fi

prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
bundle="$prefix/lib/orrendal-tracel"
rm "$bundle/bin/orrendal-tracel"  # install skips a file with the same time stamp
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" --component e2e >/dev/null
E2E_EXE="$prefix/bin/orrendal-tracel"
cmp -s "$bundle/bin/orrendal-tracel" "$flavour/bin/orrendal-tracel" || e2e_fail "test flavour not installed"

# The system's URL opener records its argument.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> %s/opened.log\n' "$E2E_WORK" > "$E2E_WORK/xdg-open"
chmod +x "$E2E_WORK/xdg-open"
mount --bind "$E2E_WORK/xdg-open" /usr/bin/xdg-open

# Release 0.1.24: a bundle whose launcher notes that it ran, then starts the shell in it.
releases="$E2E_WORK/releases"
mkdir -p "$releases/tracel/0.1.24" "$E2E_WORK/new/orrendal-tracel/bin"
cp "$flavour/bin/orrendal-tracel" "$E2E_WORK/new/orrendal-tracel/bin/orrendal-tracel-0.1.24"
printf '#!/bin/sh\necho started >> %s/new-bundle.log\nexec "$(dirname "$(readlink -f "$0")")/orrendal-tracel-0.1.24" "$@"\n' \
  "$E2E_WORK" > "$E2E_WORK/new/orrendal-tracel/bin/orrendal-tracel"
chmod +x "$E2E_WORK/new/orrendal-tracel/bin/orrendal-tracel"
archive="$releases/tracel/0.1.24/orrendal-tracel.tar.gz"
tar -czf "$archive" -C "$E2E_WORK/new" orrendal-tracel
minisign -S -s "$flavour/updater.key" -m "$archive" >/dev/null
key="linux-$(uname -m)-app"
manifest() {  # version, URL path
  printf '{"version":"%s","pub_date":"2026-12-01T10:00:00Z","platforms":{"%s":{"url":"https://releases.orrendal.com%s","signature":"%s"}}}\n' \
    "$1" "$key" "$2" "$(base64 -w0 "$archive.minisig")" > "$releases/tracel/updater.json"
}

e2e_start_xvfb
e2e_start_update_server "$releases"

# As the page's URL carries it: the query also escapes the apostrophe.
encode() { node -e 'console.log(encodeURIComponent(process.argv[1]).replace(/\x27/g, "%27"))' "$1"; }
toasts() { grep -c "^tracel.orrendal.com GET /toast?text=$(encode "$1")\$" "$E2E_REQUESTS" || true; }
page_ready() { [ "$(grep -c '^tracel.orrendal.com GET /ready$' "$E2E_REQUESTS")" -ge "$1" ]; }

# 1. No release (204) at start-up, then an older one from the menu: nothing is installed.
e2e_launch first env
e2e_wait_for_window
e2e_wait 30 page_ready 1 || e2e_fail "page did not load: $(cat "$E2E_WORK/first.stderr")"
e2e_wait 20 bash -c "[ \$(grep -c 'GET /tracel/updater.json' '$E2E_REQUESTS') -ge 1 ]" || e2e_fail "no start-up check: $(cat "$E2E_REQUESTS") $(cat "$E2E_WORK/first.stderr")"
manifest 0.1.22 /tracel/0.1.22/orrendal-tracel.tar.gz
e2e_choose_check_for_updates
e2e_wait 20 bash -c "grep -q \"text=$(encode "You're running the latest version.")\$\" '$E2E_REQUESTS'" \
  || e2e_fail "menu check: $(grep toast "$E2E_REQUESTS")"
[ "$(toasts "Checking for updates…")" = 1 ] || e2e_fail "no progress message"
[ "$(e2e_manifest_requests)" = 2 ] || e2e_fail "manifest requests: $(e2e_manifest_requests)"
! grep -q 'tar.gz' "$E2E_REQUESTS" || e2e_fail "an archive was fetched"
! grep -q '^\[updater\]' "$E2E_WORK/first.stderr" || e2e_fail "log lines: $(cat "$E2E_WORK/first.stderr")"
e2e_stop_app
cmp -s "$bundle/bin/orrendal-tracel" "$flavour/bin/orrendal-tracel" || e2e_fail "bundle changed"

# 2. A newer signed release: the start-up check installs it.
manifest 0.1.24 /tracel/0.1.24/orrendal-tracel.tar.gz
e2e_launch second env
e2e_wait_for_window
e2e_wait 30 bash -c "grep -q 'staged' '$E2E_WORK/second.stderr'" || e2e_fail "not staged: $(cat "$E2E_WORK/second.stderr")"
installed="Update 0.1.24 installed. Quit & reopen to use it."
e2e_wait 20 bash -c "[ \"\$(grep -c \"text=$(encode "$installed")\$\" '$E2E_REQUESTS')\" = 1 ]" \
  || e2e_fail "no installed message: $(grep toast "$E2E_REQUESTS")"
e2e_screenshot update_toast "$E2E_WINDOW"
[ "$(grep '^\[updater\]' "$E2E_WORK/second.stderr")" = "[updater] new version 0.1.24 available, downloading
[updater] 0.1.24 staged — will activate on next launch" ] || e2e_fail "log: $(cat "$E2E_WORK/second.stderr")"
[ -x "$bundle/bin/orrendal-tracel-0.1.24" ] || e2e_fail "new bundle not in place"
# Nothing beside the bundle: the temporary folders were there and are gone.
[ "$(ls -A "$prefix/lib")" = orrendal-tracel ] || e2e_fail "left beside the bundle: $(ls -A "$prefix/lib")"
[ "$(toasts "Checking for updates…")" = 1 ] || e2e_fail "the start-up check was not silent"

# The menu's check now only says so, and the update host hears nothing.
asked=$(e2e_manifest_requests)
e2e_choose_check_for_updates
waiting="Update already downloaded. Quit & reopen to apply it."
e2e_wait 20 bash -c "grep -q \"text=$(encode "$waiting")\$\" '$E2E_REQUESTS'" || e2e_fail "no waiting message"
sleep 0.5
[ "$(e2e_manifest_requests)" = "$asked" ] || e2e_fail "the menu check asked the update host"
[ "$(toasts "Checking for updates…")" = 1 ] || e2e_fail "the staged check showed progress"

# The editing shortcuts reach the page: the menu shows them but does not take them.
xdotool mousemove --window "$E2E_WINDOW" 700 500 click 1
sleep 0.3
for k in z shift+z x c v a; do xdotool key "ctrl+$k"; done
for k in z 'z&shift' x c v a; do
  e2e_wait 10 e2e_requested "^tracel.orrendal.com GET /key?k=$k\$" || e2e_fail "ctrl+$k did not reach the page: $(grep key "$E2E_REQUESTS" | tr "\n" " ")"
done
xdotool mousemove --window "$E2E_WINDOW" 170 14 click 1
sleep 0.5
sleep 0.5
e2e_screenshot edit_menu  # the menu is a window of its own
xdotool key Escape

# Ctrl+Shift+L while the page has focus starts the browser sign-in.
xdotool key ctrl+shift+l
e2e_wait 20 test -s "$E2E_WORK/opened.log" || e2e_fail "no sign-in started"
grep -q '^https://orrendal.com/desktop-login?state=[0-9a-f-]\{36\}&code_challenge=[A-Za-z0-9_-]\{43\}$' \
  "$E2E_WORK/opened.log" || e2e_fail "opened: $(cat "$E2E_WORK/opened.log")"
e2e_stop_app

# 3. The next launch runs the new bundle (which finds no newer release), and first removes what
# an install cut short would have left beside it.
rm "$releases/tracel/updater.json"
mkdir -p "$prefix/lib/.corlith_updated_app-orrendal-tracel-AbC123/orrendal-tracel/bin" \
  "$prefix/lib/.corlith_current_app-orrendal-tracel-XyZ789/current_app/bin"
e2e_launch third env
e2e_wait_for_window
[ "$(ls -A "$prefix/lib")" = orrendal-tracel ] || e2e_fail "not repaired: $(ls -A "$prefix/lib")"
e2e_wait 20 test -s "$E2E_WORK/new-bundle.log" || e2e_fail "the new bundle did not run"
# About opens the about dialog.
xdotool mousemove --window "$E2E_WINDOW" 40 14 click 1
sleep 0.5
xdotool key Down Return
e2e_wait 10 bash -c "xdotool search --onlyvisible --name '^About Orrendal Tracel\$' >/dev/null" \
  || e2e_fail "no about dialog"
sleep 0.5
e2e_screenshot about_dialog
e2e_stop_app
echo "PASS"
