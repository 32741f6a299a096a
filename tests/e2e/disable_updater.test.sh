#!/usr/bin/env bash
# ORRENDAL_TRACEL_DISABLE_UPDATER, present even when empty, writes its line exactly once;
# without it the line never appears.
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_launch disabled env ORRENDAL_TRACEL_DISABLE_UPDATER=
e2e_wait_for_window
sleep 1
line='[updater] disabled by ORRENDAL_TRACEL_DISABLE_UPDATER'
count=$(grep -cxF "$line" "$E2E_WORK/disabled.stderr" || true)
[ "$count" -eq 1 ] || e2e_fail "line written $count times: $(cat "$E2E_WORK/disabled.stderr")"
kill -TERM "$E2E_APP_PID"
wait "$E2E_APP_PID" || true

e2e_launch enabled env
e2e_wait_for_window
sleep 1
! grep -qF "$line" "$E2E_WORK/enabled.stderr" || e2e_fail "line written without the variable"
echo "PASS"
