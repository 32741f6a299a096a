#!/usr/bin/env bash
# The release executable, installed, on its own splash page at corlith://localhost, whose
# policy admits the channel only at "ipc:": a drag on the chrome strip moves the window
# (start_dragging), the account chip starts the browser sign-in (event|emit) and a
# Shift-click on "try again" opens the editor in the browser (opener|open_url). The editor
# answers the splash page's forward with no content, so the splash page stays in the window.
source "$(dirname "$0")/lib.sh"

prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
E2E_EXE="$prefix/bin/orrendal-tracel"

e2e_record_opener
e2e_start_xvfb
e2e_start_openbox
e2e_start_editor_server --splash
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
forwarded() { [ "$(grep -c '^GET /$' "$E2E_REQUESTS")" -ge 2 ]; }
e2e_wait 30 forwarded || e2e_fail "the splash page did not forward: $(cat "$E2E_REQUESTS")"

# The first window point ("X Y") of colour $1, from a screenshot of the window.
shot="$E2E_WORK/splash.png"
find_colour() {
  import -window "$E2E_WINDOW" "$shot"
  convert "$shot" txt:- | grep -i -m1 "#$1" | sed 's/^\([0-9]*\),\([0-9]*\):.*/\1 \2/'
}
# The account chip is drawn in the accent colour once it knows nobody is signed in, the
# "try again" link in the page's link colour at its opacity of 0.8; the dark page starts
# below the menu bar.
e2e_wait 20 bash -c "$(declare -f find_colour); E2E_WINDOW=$E2E_WINDOW shot=$shot; [ -n \"\$(find_colour 388BFB)\" ]" ||
  e2e_fail "no account chip on the splash page"
sleep 0.5
read -r chip_x chip_y <<<"$(find_colour 388BFB)"
read -r link_x link_y <<<"$(find_colour 5495CF)"
read -r _ view_top <<<"$(find_colour 0B0D10)"
mkdir -p "$E2E_BINARY_DIR/screenshots" && cp "$shot" "$E2E_BINARY_DIR/screenshots/splash_commands.png"
[ -n "$link_x" ] && [ -n "$view_top" ] || e2e_fail "splash page not found in the window ($link_x $view_top)"

# start_dragging: a press on the strip's empty part, moved with the button held.
position() { xdotool getwindowgeometry "$E2E_WINDOW" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }
before=$(position)
xdotool mousemove --window "$E2E_WINDOW" 700 $((view_top + 20)) mousedown 1
sleep 0.3
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- 10 6; sleep 0.05; done
xdotool mouseup 1
moved() { [ "$(position)" != "$before" ]; }
e2e_wait 10 moved || e2e_fail "a drag on the splash page's strip did not move the window from $before"

# event|emit: the chip while nobody is signed in.
xdotool mousemove --window "$E2E_WINDOW" $((chip_x + 6)) $((chip_y + 4)) click 1
e2e_wait 20 grep -q '^https://orrendal.com/desktop-login?state=' "$E2E_OPENED" ||
  e2e_fail "the account chip started no sign-in: $(cat "$E2E_OPENED") $(cat "$E2E_WORK/app.stderr")"

# opener|open_url: Shift-click on the link.
xdotool mousemove --window "$E2E_WINDOW" $((link_x + 2)) "$link_y" keydown shift click 1 keyup shift
e2e_wait 20 grep -qx 'https://tracel.orrendal.com/' "$E2E_OPENED" ||
  e2e_fail "the link was not opened in the browser: $(cat "$E2E_OPENED")"
[ "$(grep -c '^GET /$' "$E2E_REQUESTS")" = 2 ] || e2e_fail "the window left the splash page"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
echo PASS
