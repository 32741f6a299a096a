#!/usr/bin/env bash
# A second launch hands over to the running shell and exits 0 before its own setup runs, even
# with extra arguments, closed standard streams or no display; the first keeps running and
# brings its window forward, under a real window manager (openbox), from behind another
# window and from minimised, also while a client that never finishes holds the socket. A
# launch that finds another user's process on the socket sends it nothing and starts as an
# instance of its own.
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_openbox
e2e_start_editor_server
e2e_launch first env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
e2e_wait 10 test -S "$E2E_SOCKET" || e2e_fail "no single-instance socket"

# A launch that ends in the hand-over; $1 names its output files, the rest is put before it.
second() {
  local name=$1
  shift
  (cd "$E2E_WORK" && timeout 20 "$@" "$E2E_EXE" --flag "orrendal-tracel://login?token=t&state=s" \
    >"$E2E_WORK/$name.stdout" 2>"$E2E_WORK/$name.stderr") || e2e_fail "$name launch exited with $?"
  [ ! -s "$E2E_WORK/$name.stderr" ] || e2e_fail "$name launch wrote: $(cat "$E2E_WORK/$name.stderr")"
}

focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$E2E_WINDOW" ]; }
shown() { e2e_window_ids | grep -qx "$E2E_WINDOW" && ! xprop -id "$E2E_WINDOW" _NET_WM_STATE | grep -q HIDDEN; }
raised() { shown && focused; }

# Another program's window, to take the focus from the shell.
xmessage -name e2e-other -geometry 400x200+600+400 "another window" >/dev/null 2>&1 &
E2E_PIDS+=($!)
e2e_wait 10 bash -c 'xdotool search --onlyvisible --classname e2e-other >/dev/null' || e2e_fail "no other window"
other=$(xdotool search --onlyvisible --classname e2e-other | head -1)

# Takes the focus away: $1 is "behind" (another window is focused) or "minimised".
unfocus() {
  case $1 in
    behind) timeout 10 xdotool windowactivate --sync "$other" || e2e_fail "the other window was not activated" ;;
    minimised) timeout 10 xdotool windowminimize --sync "$E2E_WINDOW" || e2e_fail "the window was not minimised" ;;
  esac
  e2e_wait 10 bash -c "[ \"\$(xdotool getwindowfocus)\" != $E2E_WINDOW ]" || e2e_fail "the window kept the focus ($1)"
}

# With the updater switched off, a second launch that reached setup would write its line; a
# launch without a display would fail as soon as it started the window layer.
for from in behind minimised; do
  unfocus "$from"
  second "$from" env ORRENDAL_TRACEL_DISABLE_UPDATER=
  e2e_wait 10 raised || e2e_fail "a second launch did not raise the window from $from"
done
unfocus behind
second no-display env -u DISPLAY -u WAYLAND_DISPLAY
e2e_wait 10 raised || e2e_fail "a launch without a display did not raise the window"
(cd "$E2E_WORK" && timeout 20 "$E2E_EXE" 0<&- 1>&- 2>&-) || e2e_fail "second launch with closed streams exited with $?"

# A client that connects and never closes holds the listener only for its time limit.
node -e 'require("net").connect(process.argv[1], () => {}); setInterval(() => {}, 1000)' \
  "$E2E_SOCKET" &
E2E_PIDS+=($!)
sleep 0.5
unfocus minimised
second stalled env
e2e_wait 20 raised || e2e_fail "a client that never closes kept the window from being raised"
kill -0 "$E2E_APP_PID" || e2e_fail "the first instance ended"
[ "$(e2e_window_ids | wc -l)" -eq 1 ] || e2e_fail "windows: $(e2e_window_ids | wc -l), not one"

# Another user's listener on the socket. The shell's own launch as root could reach it.
kill "$E2E_APP_PID"
e2e_wait 20 bash -c "! kill -0 $E2E_APP_PID 2>/dev/null" || e2e_fail "the first instance did not end"
[ ! -e "$E2E_SOCKET" ] || e2e_fail "socket left behind"
heard=/tmp/other-user.log
setpriv --reuid=65534 --regid=65534 --clear-groups node -e '
  const fs = require("fs");
  const [socket, log] = process.argv.slice(1);
  require("net").createServer((c) => {
    let bytes = 0;
    c.on("data", (d) => (bytes += d.length));
    c.on("close", () => fs.appendFileSync(log, `connection ${bytes}\n`));
  }).listen(socket, () => fs.appendFileSync(log, "listening\n"));' "$E2E_SOCKET" "$heard" &
E2E_PIDS+=($!)
e2e_wait 10 grep -q listening "$heard" 2>/dev/null || e2e_fail "the other user's listener did not start"
[ "$(stat -c %u "$E2E_SOCKET")" = 65534 ] || e2e_fail "the socket is not the other user's"
e2e_launch unguarded env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait 30 e2e_has_window || e2e_fail "no window with another user on the socket: $(cat "$E2E_WORK/unguarded.stderr")"
e2e_wait 10 grep -q '^connection' "$heard" || e2e_fail "the launch did not ask the socket's owner"
[ "$(grep -v '^listening$' "$heard")" = "connection 0" ] || e2e_fail "the other user's listener heard: $(cat "$heard")"
[ "$(grep -c 'another user' "$E2E_WORK/unguarded.stderr")" = 1 ] &&
  grep -qx "\[single-instance\] $E2E_SOCKET belongs to another user; starting without the single-instance guard" \
    "$E2E_WORK/unguarded.stderr" || e2e_fail "stderr: $(cat "$E2E_WORK/unguarded.stderr")"
[ "$(stat -c %u "$E2E_SOCKET")" = 65534 ] || e2e_fail "the other user's socket was replaced"
echo "PASS"
