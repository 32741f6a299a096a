#!/usr/bin/env bash
# A second launch hands over to the running shell and exits 0 before its own setup runs,
# even with extra arguments and closed standard streams; the first keeps running.
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_editor_server
e2e_launch first env
e2e_wait_for_window
e2e_wait 10 test -S "$E2E_SOCKET" || e2e_fail "no single-instance socket"

# With the updater switched off, a second launch that reached setup would write its line.
(cd "$E2E_WORK" && ORRENDAL_TRACEL_DISABLE_UPDATER= timeout 20 "$E2E_EXE" --flag \
  "orrendal-tracel://login?token=t&state=s" >"$E2E_WORK/second.stdout" 2>"$E2E_WORK/second.stderr") \
  || e2e_fail "second launch exited with $?"
[ ! -s "$E2E_WORK/second.stderr" ] || e2e_fail "second launch wrote: $(cat "$E2E_WORK/second.stderr")"

(cd "$E2E_WORK" && timeout 20 "$E2E_EXE" 0<&- 1>&- 2>&-) || e2e_fail "second launch with closed streams exited with $?"

kill -0 "$E2E_APP_PID" || e2e_fail "the first instance ended"
[ "$(e2e_window_ids | wc -l)" -eq 1 ] || e2e_fail "more than one window"
e2e_wait 10 test "$(xdotool getwindowfocus)" = "$E2E_WINDOW" || e2e_fail "main window not focused"
echo "PASS"
