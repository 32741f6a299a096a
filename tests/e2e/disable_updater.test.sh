#!/usr/bin/env bash
# The release build, installed as the install step lays it out, against a stand-in update
# host. With ORRENDAL_TRACEL_DISABLE_UPDATER present, even empty, the shell writes its line
# once, asks the update host nothing and logs no check, while "Check for Updates…" still runs
# a check. Without the variable the line never appears and the start-up check asks.
source "$(dirname "$0")/lib.sh"

prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
E2E_EXE="$prefix/bin/orrendal-tracel"

e2e_start_xvfb
mkdir "$E2E_WORK/releases"  # no manifest: every check finds nothing
e2e_start_update_server "$E2E_WORK/releases"

line='[updater] disabled by ORRENDAL_TRACEL_DISABLE_UPDATER'
checking='^tracel.orrendal.com GET /toast?text=Checking%20for%20updates%E2%80%A6$'
latest='^tracel.orrendal.com GET /toast?text=You%27re%20running%20the%20latest%20version.$'
asked_for_manifest() { [ "$(e2e_manifest_requests)" -ge 1 ]; }
page_ready() { e2e_requested '^tracel.orrendal.com GET /ready$'; }

e2e_launch disabled env ORRENDAL_TRACEL_DISABLE_UPDATER=
e2e_wait_for_window
e2e_wait 30 page_ready || e2e_fail "page did not load: $(cat "$E2E_WORK/disabled.stderr")"
e2e_choose_check_for_updates
# The menu's check ends once the host has answered it; a start-up check would have asked and
# been answered before it.
e2e_wait 30 e2e_requested "$latest" || e2e_fail "the menu's check did not end: $(cat "$E2E_REQUESTS")"
e2e_requested "$checking" || e2e_fail "no progress message: $(grep toast "$E2E_REQUESTS")"
[ "$(e2e_manifest_requests)" = 1 ] || e2e_fail "manifest requests: $(e2e_manifest_requests)"
[ "$(grep '^\[updater\]' "$E2E_WORK/disabled.stderr")" = "$line" ] ||
  e2e_fail "log: $(cat "$E2E_WORK/disabled.stderr")"
e2e_stop_app

: >"$E2E_REQUESTS"
e2e_launch enabled env
e2e_wait_for_window
e2e_wait 30 asked_for_manifest || e2e_fail "no start-up check: $(cat "$E2E_REQUESTS") $(cat "$E2E_WORK/enabled.stderr")"
! grep -qF "$line" "$E2E_WORK/enabled.stderr" || e2e_fail "line written without the variable"
! e2e_requested "$checking" || e2e_fail "the start-up check was not silent"
e2e_stop_app
echo "PASS"
