#!/usr/bin/env bash
# The release executable on the editor's file roads: a stand-in editor page hears an event it
# listens to, writes through a file handle, writes and reads files through the page channel, saves and opens through the real native dialogs (driven
# with xdotool), exports through the download road, opens links through the system opener,
# and visits the splash page at corlith://localhost, which forwards back to the editor.
source "$(dirname "$0")/lib.sh"

HOME_DIR="$E2E_WORK/home"
e2e_user_folders .ssh

sed "s|__HOME__|$HOME_DIR|" "$E2E_SOURCE_DIR/tests/e2e/fixtures/file_roads.html" >"$E2E_WORK/page.html"

e2e_record_opener

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_WORK/page.html"
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

expect_step() {
  e2e_wait_step "$1"
  local got
  got=$(e2e_step_value "$1")
  [ "$got" = "$2" ] || e2e_fail "step $1: got '$got', want '$2'"
}
want_is() { [ "$(grep '^GET /step?name=want&' "$E2E_REQUESTS" | tail -1 | sed 's/.*&value=//')" = "$1" ]; }

dialog_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_dialog() {
  e2e_wait 20 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^$1\$' 2>/dev/null)\" ]" ||
    e2e_fail "no '$1' dialog; steps: $(grep step "$E2E_REQUESTS" | tr '\n' ' '); windows: $(for w in $(xdotool search --name . 2>/dev/null); do xdotool getwindowname "$w"; done | sort -u | tr '\n' '|'); stderr: $(cat "$E2E_WORK/app.stderr")"
  DIALOG=$(dialog_id "$1")
  xdotool windowfocus --sync "$DIALOG"
  sleep 0.3
}
# Save panel: the name field has the focus; a full path there picks folder and name.
answer_save() {
  wait_dialog "Save File"
  xdotool key --window "$DIALOG" ctrl+a
  xdotool type --window "$DIALOG" --delay 50 "$1"
  sleep 0.5
  xdotool key --window "$DIALOG" Return
}
answer_open() {
  wait_dialog "Open File"
  xdotool key --window "$DIALOG" ctrl+l
  xdotool type --window "$DIALOG" --delay 50 "$1"
  sleep 0.5
  xdotool key --window "$DIALOG" Delete Return
}
hash_of() { sha256sum "$1" | cut -d' ' -f1; }

expect_step start object
expect_step event same
expect_step event-after-unlisten none
expect_step handle-write 6
expect_step handle-closed true
[ "$(cat "$HOME_DIR/Documents/handle.log")" = "first,second" ] || e2e_fail "handle.log: $(cat "$HOME_DIR/Documents/handle.log")"
expect_step write-docs ok
expect_step read-docs same
e2e_wait_step hash-binary
[ "$(hash_of "$HOME_DIR/Documents/blob.bin")" = "$(e2e_step_value hash-binary)" ] || e2e_fail "binary file differs"
expect_step write-large ok
e2e_wait_step hash-large
[ "$(hash_of "$HOME_DIR/Documents/large.bin")" = "$(e2e_step_value hash-large)" ] ||
  e2e_fail "the large file differs ($(stat -c %s "$HOME_DIR/Documents/large.bin") bytes on disk)"
iconv -f UTF-8 -t UTF-8 "$HOME_DIR/Documents/blob.bin" >/dev/null 2>&1 &&
  e2e_fail "the binary test bytes are valid UTF-8"
expect_step write-ssh "refused:forbidden path: $HOME_DIR/.ssh/stolen"
expect_step write-home "refused:forbidden path: $HOME_DIR/direct.bin"
[ ! -e "$HOME_DIR/.ssh/stolen" ] && [ ! -e "$HOME_DIR/direct.bin" ] || e2e_fail "a refused write reached the disk"

# A text document saved directly in the home folder (outside the five) and a PNG.
e2e_wait 30 want_is save-text || e2e_fail "no text save"
answer_save "$HOME_DIR/notes.tracel"
expect_step saved-text "$HOME_DIR/notes.tracel"
e2e_wait_step hash-text
[ "$(hash_of "$HOME_DIR/notes.tracel")" = "$(e2e_step_value hash-text)" ] || e2e_fail "text document differs"

e2e_wait 30 want_is save-png || e2e_fail "no png save"
answer_save "$HOME_DIR/Pictures/diagram.png"
expect_step saved-png "$HOME_DIR/Pictures/diagram.png"
e2e_wait_step hash-png
[ "$(hash_of "$HOME_DIR/Pictures/diagram.png")" = "$(e2e_step_value hash-png)" ] || e2e_fail "png differs"

e2e_wait 30 want_is open-text || e2e_fail "no text open"
answer_open "$HOME_DIR/notes.tracel"
expect_step opened-text same
e2e_wait 30 want_is open-png || e2e_fail "no png open"
answer_open "$HOME_DIR/Pictures/diagram.png"
expect_step opened-png same

e2e_wait 30 want_is cancel || e2e_fail "no cancel step"
wait_dialog "Save File"
e2e_screenshot file_roads_save_dialog
xdotool key Escape
expect_step cancelled "refused:AbortError:User cancelled the save dialog"
[ -z "$(find "$HOME_DIR" -name 'never.tracel')" ] || e2e_fail "a cancelled save wrote a file"

e2e_wait 30 want_is export-svg || e2e_fail "no export"
answer_save "$HOME_DIR/Downloads/export.svg"
expect_step exported-svg "$HOME_DIR/Downloads/export.svg"
[ "$(hash_of "$HOME_DIR/Downloads/export.svg")" = "$(e2e_step_value hash-svg)" ] || e2e_fail "svg differs"

expect_step open-allowed ok
expect_step open-refused "refused:Not allowed to open url https://example.net/"
[ "$(cat "$E2E_OPENED")" = "https://github.com/orrendal/tracel" ] || e2e_fail "opener got: $(cat "$E2E_OPENED")"

# The splash page: its inline script runs under the policy's hash and forwards back.
expect_step done all
sleep 0.8  # the splash page shows for 2.5 s
e2e_screenshot file_roads_splash "$E2E_WINDOW"
expect_step back-from-splash object
[ "$(grep -c '^GET /$' "$E2E_REQUESTS")" -ge 2 ] || e2e_fail "the editor page was not loaded again"
e2e_screenshot file_roads "$E2E_WINDOW"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
echo "PASS"
