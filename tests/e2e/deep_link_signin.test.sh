#!/usr/bin/env bash
# Browser sign-in on a plain X session (no desktop environment), through the desktop's own
# roads: the installed shell opens the desktop-login page with the system's xdg-open, which
# runs the default browser (a stand-in that stays open, as a browser does) and waits for it.
# The service hands back by opening the login deep link, through GIO or through xdg-open,
# which run the installed desktop entry: a second launch that passes the link to the running
# shell, whose main window then goes to desktop-install with the verifier of the challenge
# the browser was given. The same link again reaches nothing.
source "$(dirname "$0")/lib.sh"

# No desktop environment: xdg-open takes its generic road.
generic=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u BROWSER)

prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
E2E_EXE="$prefix/bin/orrendal-tracel"

# The stand-in browser notes each address it is given and its process id, and stays open for
# 20 s, or until the test ends.
opened="$E2E_WORK/opened.log"
browsers="$E2E_WORK/browsers.pid"
: >"$opened"
cat >"$E2E_WORK/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$\$" >> "$browsers"
printf '%s\n' "\$1" >> "$opened"
i=0
while [ \$i -lt 200 ] && [ -e "$E2E_WORK/browser" ]; do sleep 0.1; i=\$((i + 1)); done
EOF
chmod 755 "$E2E_WORK/browser"

apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
cp "$prefix/share/applications/orrendal-tracel.desktop" "$apps/"
printf '[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
  "$E2E_WORK/browser" >"$apps/e2e-browser.desktop"
xdg-mime default orrendal-tracel.desktop x-scheme-handler/orrendal-tracel
xdg-mime default e2e-browser.desktop x-scheme-handler/https
update-desktop-database "$apps"
[ "$(xdg-mime query default x-scheme-handler/orrendal-tracel)" = orrendal-tracel.desktop ] \
  || e2e_fail "scheme handler not registered"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_SOURCE_DIR/tests/e2e/fixtures/signin.html"
e2e_launch app "${generic[@]}" ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
e2e_wait_step channel
[ "$(e2e_step_value channel)" = function ] || e2e_fail "the page channel is not connected"

steps() { grep -c "^GET /step?name=$1&" "$E2E_REQUESTS" || true; }
installs() { grep -c '^GET /api/auth/desktop-install' "$E2E_REQUESTS" || true; }
at_least() { [ "$("$1")" -ge "$2" ]; }
browser_lines() { wc -l <"$opened"; }
channel_steps() { steps channel; }
ticked_past() { [ "$(e2e_step_value tick)" -gt "$1" ] 2>/dev/null; }
# The colour of the window's pixel at ($1, $2), as the X server has it.
pixel() { import -window "$E2E_WINDOW" -crop "1x1+$1+$2" +repage txt:- | grep -o '#[0-9A-F]\{6\}' | head -1; }

# Sets STATE and CHALLENGE from the desktop-login address the browser got on line $1.
browser_got_login() {
  e2e_wait 30 at_least browser_lines "$1" || e2e_fail "no browser opened: $(cat "$E2E_WORK/app.stderr")"
  local login
  login=$(sed -n "$1p" "$opened")
  [[ "$login" =~ ^https://orrendal\.com/desktop-login\?state=([0-9a-f-]{36})\&code_challenge=([A-Za-z0-9_-]{43})$ ]] \
    || e2e_fail "desktop-login address: $login"
  STATE=${BASH_REMATCH[1]}
  CHALLENGE=${BASH_REMATCH[2]}
}

# Waits for the $1th desktop-install, which must carry token $2 and the verifier of CHALLENGE.
expect_install() {
  e2e_wait 30 at_least installs "$1" || e2e_fail "no desktop-install $1: $(cat "$E2E_WORK/app.stderr")"
  local install
  install=$(grep '^GET /api/auth/desktop-install' "$E2E_REQUESTS" | sed -n "$1p")
  [[ "$install" =~ ^GET\ /api/auth/desktop-install\?token=$2\&return=https%3A%2F%2Ftracel\.orrendal\.com%2F\&code_verifier=([0-9a-f]{64})$ ]] \
    || e2e_fail "desktop-install request: $install"
  local hashed
  hashed=$(printf '%s' "${BASH_REMATCH[1]}" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=')
  [ "$hashed" = "$CHALLENGE" ] || e2e_fail "verifier ${BASH_REMATCH[1]} does not hash to $CHALLENGE"
}

# 1. Ctrl+Shift+L in the window (right half: the page's own) opens the browser, which stays.
# Meanwhile the page's commands are answered, the window keeps painting the page's changing
# colour, and the login link, delivered through GIO, completes the sign-in.
e2e_wait 20 ticked_past 0 || e2e_fail "the page's commands are not answered"
xdotool mousemove --window "$E2E_WINDOW" 1100 450 click 1
sleep 0.3
xdotool key ctrl+shift+l
browser_got_login 1
ticks=$(e2e_step_value tick)
e2e_wait 5 ticked_past "$ticks" || e2e_fail "no page command answered while the browser is open"
first=$(pixel 1100 450)
repainted() { [ "$(pixel 1100 450)" != "$first" ]; }
e2e_wait 3 repainted || e2e_fail "the window did not paint while the browser is open"
gio open "orrendal-tracel://login?token=tok-1&state=$STATE" || e2e_fail "gio open exited with $?"
expect_install 1 tok-1
kill -0 "$(head -1 "$browsers")" || e2e_fail "the sign-in completed only after the browser closed"

# 2. The desktop-install answer leads back to the editor, whose login link starts a sign-in
# from the page; the link comes back through xdg-open.
e2e_wait 20 at_least channel_steps 2 || e2e_fail "the editor did not load again"
xdotool mousemove --window "$E2E_WINDOW" 300 450 click 1
browser_got_login 2
link="orrendal-tracel://login?token=tok-2&state=$STATE"
"${generic[@]}" xdg-open "$link" || e2e_fail "xdg-open exited with $?"
expect_install 2 tok-2

# 3. The same link again, through the entry's Exec line: the launch ends at once and quietly,
# and the used-up state leads nowhere.
(cd "$E2E_WORK" && timeout 20 "$E2E_EXE" "$link" >"$E2E_WORK/again.stdout" 2>"$E2E_WORK/again.stderr") \
  || e2e_fail "second delivery exited with $?"
[ ! -s "$E2E_WORK/again.stderr" ] || e2e_fail "second delivery wrote: $(cat "$E2E_WORK/again.stderr")"
sleep 2
[ "$(installs)" = 2 ] || e2e_fail "the used link was taken again"
[ "$(wc -l <"$opened")" -eq 2 ] || e2e_fail "browser opened again: $(cat "$opened")"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
[ "$(e2e_window_ids | wc -l)" -eq 1 ] || e2e_fail "more than one window"
echo "PASS"
