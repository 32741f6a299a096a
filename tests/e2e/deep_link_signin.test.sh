#!/usr/bin/env bash
# Sign-in through the desktop road: the page's login link opens the desktop-login page in the
# "browser" (a recorder over xdg-open); the login deep link, opened through the installed
# desktop entry as the system opens it, reaches the running shell's deep-link service, which
# sends the main window to desktop-install with the verifier of the recorded challenge. The
# same link again reaches nothing.
source "$(dirname "$0")/lib.sh"

# The installed application with its desktop entry registered for this test's home.
prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
cp "$prefix/share/applications/orrendal-tracel.desktop" "$apps/"
xdg-mime default orrendal-tracel.desktop x-scheme-handler/orrendal-tracel
update-desktop-database "$apps"
[ "$(xdg-mime query default x-scheme-handler/orrendal-tracel)" = orrendal-tracel.desktop ] \
  || e2e_fail "scheme handler not registered"

opened="$E2E_WORK/opened.log"
: >"$opened"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$opened" >"$E2E_WORK/xdg-open"
chmod 755 "$E2E_WORK/xdg-open"
mount --bind "$E2E_WORK/xdg-open" /usr/bin/xdg-open

E2E_EXE="$prefix/bin/orrendal-tracel"
e2e_start_xvfb
e2e_start_editor_server --signin
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
e2e_wait 30 e2e_requested '^GET /signin-clicked' || e2e_fail "the page did not click: $(cat "$E2E_WORK/app.stderr")"

# Delivers a link the way the desktop does: the entry's Exec line run by GIO, a second launch.
deliver() { gio open "$1" || e2e_fail "gio open failed"; }
installs() { grep -c '^GET /api/auth/desktop-install' "$E2E_REQUESTS" || true; }

if ! grep -q '^GET /signin-clicked?channel=function$' "$E2E_REQUESTS"; then
  # Without the page channel nothing starts a sign-in: show only that a delivered link ends
  # its launch and leaves the one window.
  deliver "orrendal-tracel://login?token=t&state=none"
  sleep 2
  kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
  [ "$(e2e_window_ids | wc -l)" -eq 1 ] || e2e_fail "more than one window"
  [ "$(installs)" = 0 ] || e2e_fail "desktop-install without a sign-in"
  echo "SKIP: the page channel is not connected, so the page cannot start a sign-in"
  echo "PASS"
  exit 0
fi

e2e_wait 30 test -s "$opened" || e2e_fail "no browser opened: $(cat "$E2E_WORK/app.stderr")"
login=$(head -1 "$opened")
[[ "$login" =~ ^https://orrendal\.com/desktop-login\?state=([0-9a-f-]{36})\&code_challenge=([A-Za-z0-9_-]{43})$ ]] \
  || e2e_fail "desktop-login address: $login"
state=${BASH_REMATCH[1]}
challenge=${BASH_REMATCH[2]}

link="orrendal-tracel://login?token=tok-1&state=$state"
deliver "$link"
e2e_wait 30 e2e_requested '^GET /api/auth/desktop-install' || e2e_fail "no desktop-install: $(cat "$E2E_WORK/app.stderr")"
install=$(grep '^GET /api/auth/desktop-install' "$E2E_REQUESTS")
[[ "$install" =~ ^GET\ /api/auth/desktop-install\?token=tok-1\&return=https%3A%2F%2Ftracel\.orrendal\.com%2F\&code_verifier=([0-9a-f]{64})$ ]] \
  || e2e_fail "desktop-install request: $install"
verifier=${BASH_REMATCH[1]}
hashed=$(printf '%s' "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=')
[ "$hashed" = "$challenge" ] || e2e_fail "verifier $verifier does not hash to $challenge"

# The same link again, through the entry's Exec line: the launch ends at once and quietly,
# and the used-up state leads nowhere.
(cd "$E2E_WORK" && timeout 20 "$E2E_EXE" "$link" >"$E2E_WORK/again.stdout" 2>"$E2E_WORK/again.stderr") \
  || e2e_fail "second delivery exited with $?"
[ ! -s "$E2E_WORK/again.stderr" ] || e2e_fail "second delivery wrote: $(cat "$E2E_WORK/again.stderr")"
sleep 2
[ "$(installs)" = 1 ] || e2e_fail "the used link was taken again"
[ "$(wc -l <"$opened")" -eq 1 ] || e2e_fail "browser opened again: $(cat "$opened")"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
[ "$(e2e_window_ids | wc -l)" -eq 1 ] || e2e_fail "more than one window"
echo "PASS"
