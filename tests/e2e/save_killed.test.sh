#!/usr/bin/env bash
# The release executable killed (SIGKILL) in the middle of a 64 MiB save over an existing
# file: the file keeps its old bytes. What the save had written so far stays beside it as one
# hidden temporary file (".big.bin.XXXXXXXX.tmp"), which nothing removes after a kill; nothing
# else appears in the folder.
source "$(dirname "$0")/lib.sh"

HOME_DIR="$E2E_WORK/home"
e2e_user_folders
TARGET="$HOME_DIR/Documents/big.bin"
printf 'the old document\n' >"$TARGET"
old_hash=$(sha256sum "$TARGET" | cut -d' ' -f1)
sed "s|__HOME__|$HOME_DIR|" "$E2E_SOURCE_DIR/tests/e2e/fixtures/save_killed.html" >"$E2E_WORK/page.html"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_WORK/page.html"
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

e2e_wait 120 e2e_requested '^GET /step?name=\(writing\|error\)&' || e2e_fail "the page did not start its save"
# The parts land in the temporary file as they come; kill while it is filling.
e2e_wait 60 bash -c "[ -n \"\$(find '$HOME_DIR/Documents' -maxdepth 1 -name '.big.bin.*.tmp' -size +0)\" ]" ||
  e2e_fail "no temporary file while saving; folder: $(ls -A "$HOME_DIR/Documents"); steps: $(grep step "$E2E_REQUESTS")"
kill -KILL "$E2E_APP_PID"
wait "$E2E_APP_PID" 2>/dev/null || true
e2e_requested '^GET /step?name=written&' && e2e_fail "the save finished before the kill"

[ "$(sha256sum "$TARGET" | cut -d' ' -f1)" = "$old_hash" ] ||
  e2e_fail "the old file changed: $(stat -c %s "$TARGET") bytes"
left=$(ls -A "$HOME_DIR/Documents" | grep -v '^big\.bin$' || true)
echo "left in the folder beside big.bin: ${left:-nothing} ($(stat -c %s "$HOME_DIR/Documents"/.big.bin.*.tmp 2>/dev/null | paste -sd' ') bytes)"
[ "$(echo "$left" | grep -c .)" -le 1 ] && { [ -z "$left" ] || [[ "$left" =~ ^\.big\.bin\.[0-9a-f]{8}\.tmp$ ]]; } ||
  e2e_fail "unexpected files beside the old one: $left"
echo PASS
