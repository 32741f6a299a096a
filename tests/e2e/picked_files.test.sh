#!/usr/bin/env bash
# The release executable as installed, started in the home folder as a desktop launch is, on a
# stand-in editor that saves as page file libraries do. Every save panel is answered with
# Return, so the file lands where the panel opened with the name it proposed:
# - a suggested name or download name with folders in it opens the panel in the usual folder
#   (the home folder here), proposing the bare name;
# - picking ~/Notes.txt admits that file only: not ~/notes.txt, nor a relative path;
# - a 20 MiB Blob piped into a picked file's writable lands byte for byte, a writer's three
#   chunks land as their concatenation, and an aborted writer or a failed pipe leave the old
#   bytes.
# Every check runs, and the test fails at the end with the list of those that did not hold.
source "$(dirname "$0")/lib.sh"
e2e_use_installed

HOME_DIR="$E2E_WORK/home"
e2e_user_folders Documents/sub
sed "s|__HOME__|$HOME_DIR|" "$E2E_SOURCE_DIR/tests/e2e/fixtures/picked_files.html" >"$E2E_WORK/page.html"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_WORK/page.html"
E2E_LAUNCH_DIR=$HOME_DIR e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

FAILED=()
check() {  # description, then the command that must hold
  local what=$1
  shift
  "$@" || FAILED+=("$what")
}
step_is() {  # step, wanted value
  e2e_wait_step "$1"
  local got
  got=$(e2e_step_value "$1")
  [ "$got" = "$2" ] || { echo "step $1: got '$got', want '$2'" >&2; return 1; }
}
content_is() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] || { echo "$1: $(cat "$1" 2>&1)" >&2; return 1; }; }
absent() { [ ! -e "$1" ] || { echo "$1 exists" >&2; return 1; }; }

# Answers the save panel that the page asks for with Return.
save_with_return() {
  e2e_wait 30 e2e_requested "^GET /step?name=want&value=$1\$" || e2e_fail "page never asked for $1"
  e2e_wait 20 bash -c '[ -n "$(xdotool search --onlyvisible --name "^Save File\$" 2>/dev/null)" ]' ||
    e2e_fail "no save panel for $1; stderr: $(cat "$E2E_WORK/app.stderr")"
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^Save File$' | head -1)
  # The page may open its next panel at once, so this one is followed by its window id. A
  # key pressed before the panel takes input is lost, so Return is pressed again then.
  local tries
  for tries in 1 2 3; do
    xdotool windowfocus --sync "$dialog"
    sleep 0.5
    xdotool key --window "$dialog" Return
    e2e_wait 10 bash -c "! xdotool search --onlyvisible --name '^Save File\$' 2>/dev/null | grep -qx '$dialog'" &&
      return 0
  done
  e2e_fail "the save panel for $1 stayed open"
}

save_with_return Notes.txt
check "the picked file is written" step_is wrote-notes ok
check "a name in another letter case is another file" \
  step_is write-other-case "refused:forbidden path: $HOME_DIR/notes.txt"
check "a relative path is refused" step_is write-relative "refused:forbidden path: Documents/relative.txt"
check "Notes.txt holds what was written" content_is "$HOME_DIR/Notes.txt" "notes"
check "notes.txt was not written" absent "$HOME_DIR/notes.txt"
check "nothing was written below the working folder's Documents" absent "$HOME_DIR/Documents/relative.txt"

save_with_return suggested
check "a suggested name's folder is not where the panel opens" step_is picked-suggested "$HOME_DIR/report.txt"

save_with_return export
check "a download name's folder is not where the panel opens" step_is exported "$HOME_DIR/export.svg"

save_with_return piped.bin
e2e_wait_step piped
check "the 20 MiB pipe ends" step_is piped ok
check "the piped file is byte for byte the Blob" \
  [ "$(sha256sum "$HOME_DIR/piped.bin" 2>/dev/null | cut -d' ' -f1)" = "$(e2e_step_value hash-piped)" ]

save_with_return chunks.txt
check "the writer closes" step_is chunks ok
check "the writer's chunks land as their concatenation" content_is "$HOME_DIR/chunks.txt" "alpha,beta,gamma"

save_with_return aborted.txt
check "the old bytes are written" step_is old ok
check "the writer aborts" step_is aborted ok
check "the failing pipe rejects with its source's error" step_is pipe-failed "refused:source broke"
check "the aborted writer and the failed pipe leave the old bytes" content_is "$HOME_DIR/aborted.txt" "old bytes"
check "the page ran to the end" step_is done all
check "nothing was saved where the page's folders pointed" \
  [ -z "$(find "$HOME_DIR/Documents/sub" -type f)" ]
kill -0 "$E2E_APP_PID" || FAILED+=("the shell stayed up")

e2e_screenshot picked_files "$E2E_WINDOW"
if [ ${#FAILED[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${FAILED[@]}" >&2
  e2e_fail "${#FAILED[@]} check(s) did not hold"
fi
echo PASS
