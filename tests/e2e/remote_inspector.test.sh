#!/usr/bin/env bash
# The release executable as installed: ORRENDAL_TRACEL_REMOTE_DEBUG_PORT opens the engine's
# remote inspector on that port of the loopback address, listing the editor page; without the
# variable nothing listens there.
source "$(dirname "$0")/lib.sh"
e2e_use_installed

PORT=9227
e2e_start_xvfb
e2e_start_editor_server

# Listening TCP sockets of the shell's processes (the editor server's are not among them).
shell_listeners() {
  ss -Hltnp | { grep -v '"node"' || true; } | awk '{print $4}' | sort
}
editor_loaded() { [ "$(grep -c '^GET /report' "$E2E_REQUESTS")" -ge "$1" ]; }
stop_shell() {
  kill "$E2E_APP_PID"
  wait "$E2E_APP_PID" 2>/dev/null || true
  e2e_wait 20 bash -c "! ss -Hlx | grep -q '$E2E_SOCKET'" || e2e_fail "the first shell did not end"
}

e2e_launch plain env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
e2e_wait 30 editor_loaded 1 || e2e_fail "no editor page without the variable"
sleep 1  # time in which an inspector would have opened
without=$(shell_listeners)
printf '%s\n' "$without" | grep -qx "127.0.0.1:$PORT" && e2e_fail "$PORT listens without the variable"
curl -s --max-time 5 "http://127.0.0.1:$PORT/" >/dev/null && e2e_fail "something answers on $PORT without the variable"
stop_shell

# Spaces and a plus sign around the port are allowed, as the variable's parser says.
e2e_launch inspected env ORRENDAL_TRACEL_DISABLE_UPDATER=1 ORRENDAL_TRACEL_REMOTE_DEBUG_PORT=" +$PORT "
e2e_wait_for_window
e2e_wait 30 editor_loaded 2 || e2e_fail "no editor page with the variable"
answers() { curl -sf --max-time 5 "http://127.0.0.1:$PORT/" >"$E2E_WORK/inspector.html"; }
e2e_wait 30 answers || e2e_fail "no inspector on $PORT; listening: $(shell_listeners); stderr: $(cat "$E2E_WORK/inspected.stderr")"
grep -q '<h1>Inspectable targets</h1>' "$E2E_WORK/inspector.html" || e2e_fail "not the inspector's page: $(head -c 300 "$E2E_WORK/inspector.html")"
grep -q 'https://tracel.orrendal.com/' "$E2E_WORK/inspector.html" || e2e_fail "the editor page is not inspectable: $(cat "$E2E_WORK/inspector.html")"
with=$(shell_listeners)
printf '%s\n' "$with" | grep -qx "127.0.0.1:$PORT" || e2e_fail "the inspector is not on 127.0.0.1:$PORT: $with"
outside=$(printf '%s\n' "$with" | grep -v '^127\.0\.0\.1:' || true)
[ -z "$outside" ] || e2e_fail "the shell listens beyond loopback: $outside"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
echo PASS
