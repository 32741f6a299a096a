#!/usr/bin/env bash
# A socket file left by a killed instance does not stop the next launch, which takes it
# over; the socket goes away when the shell exits normally.
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_launch killed env
e2e_wait_for_window
e2e_wait 10 test -S "$E2E_SOCKET" || e2e_fail "no single-instance socket"
kill -9 "$E2E_APP_PID"
wait "$E2E_APP_PID" 2>/dev/null || true
e2e_wait 10 bash -c '! xdotool search --onlyvisible --name "^Orrendal Tracel$" >/dev/null' || e2e_fail "old window stayed"
test -S "$E2E_SOCKET" || e2e_fail "the killed instance removed its socket"

e2e_launch next env
e2e_wait_for_window
kill -0 "$E2E_APP_PID" || e2e_fail "the next launch ended: $(cat "$E2E_WORK/next.stderr")"
# The new instance answers on the socket: one more launch hands over and exits 0.
(cd "$E2E_WORK" && timeout 20 "$E2E_EXE") || e2e_fail "third launch exited with $?"
kill -0 "$E2E_APP_PID" || e2e_fail "the running instance ended"

kill -TERM "$E2E_APP_PID"
wait "$E2E_APP_PID" || e2e_fail "exit status $? after SIGTERM"
[ ! -e "$E2E_SOCKET" ] || e2e_fail "socket left behind after a normal exit"
echo "PASS"
