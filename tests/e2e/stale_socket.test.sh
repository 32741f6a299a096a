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

# Started with its standard streams closed: the shell reopens them on /dev/null before
# anything else runs, and ignores SIGPIPE.
(cd "$E2E_WORK" && exec "$E2E_EXE" 0<&- 1>&- 2>&-) &
E2E_APP_PID=$!
E2E_PIDS+=($E2E_APP_PID)
e2e_wait_for_window
kill -0 "$E2E_APP_PID" || e2e_fail "the next launch ended"
for fd in 0 1 2; do
  [ "$(readlink "/proc/$E2E_APP_PID/fd/$fd")" = /dev/null ] || e2e_fail "fd $fd is $(readlink "/proc/$E2E_APP_PID/fd/$fd")"
done
ignored=$(awk '/^SigIgn:/ {print $2}' "/proc/$E2E_APP_PID/status")
(( (0x$ignored >> 12) & 1 )) || e2e_fail "SIGPIPE not ignored (SigIgn $ignored)"
# The new instance answers on the socket: one more launch hands over and exits 0.
(cd "$E2E_WORK" && timeout 20 "$E2E_EXE") || e2e_fail "third launch exited with $?"
kill -0 "$E2E_APP_PID" || e2e_fail "the running instance ended"

kill -TERM "$E2E_APP_PID"
wait "$E2E_APP_PID" || e2e_fail "exit status $? after SIGTERM"
[ ! -e "$E2E_SOCKET" ] || e2e_fail "socket left behind after a normal exit"
echo "PASS"
