#!/usr/bin/env bash
# Benchmark of the editor's save road in the real executable under Xvfb: a 20 MiB PNG (PNG
# header, then pseudo-random bytes that are not valid UTF-8) saved through the file handle of
# showSaveFilePicker (createWritable, write, close, which ends in write_file), against the
# same bytes sent with write_file straight through the host's invoke, to the same file.
#
# The save dialog is answered once, through the real GTK dialog, and nothing that includes it
# is timed: its time is the typing of the answer, not the shell's. What the picker does around
# the dialog (its filters, the saved event, a small handle object) costs microseconds, far
# below the page's 1 ms clock against a 20 MiB write, so the page times only what follows on
# the handle it got: each save is createWritable + write + close, as an editor does it for
# every save. The editor hands an image to the writable as a Blob ("picker road"); the same
# writable given the bytes themselves ("picker, bytes") shows how much of the difference is
# the Blob being read. Every road runs once unrecorded, then 7 rounds in turning order;
# medians are printed with their ratios to the direct write. Usage (as root):
#   bash bench/picker_save.sh build/orrendal-tracel
TRACEL_SOURCE_DIR=${TRACEL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
export TRACEL_SOURCE_DIR
source "$TRACEL_SOURCE_DIR/tests/e2e/lib.sh"

TARGET="$HOME/Pictures/diagram.png"
mkdir -p "$HOME/Pictures"
printf 'XDG_PICTURES_DIR="$HOME/Pictures"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
sed "s|__HOME__|$HOME|" "$E2E_SOURCE_DIR/bench/picker_save_page.html" >"$E2E_WORK/page.html"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_WORK/page.html"
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

value() { grep "^GET /step?name=$1&" "$E2E_REQUESTS" | tail -1 | sed 's/.*&value=//'; }
page_failed() {
  if e2e_requested '^GET /step?name=error'; then e2e_fail "$(grep error "$E2E_REQUESTS")"; fi
}

# The save panel: its name field has the focus, and a full path there picks folder and name.
e2e_wait 60 e2e_requested '^GET /step?name=want&value=save' || { page_failed; e2e_fail "no save picker"; }
e2e_wait 20 bash -c '[ -n "$(xdotool search --onlyvisible --name "^Save File\$" 2>/dev/null)" ]' ||
  e2e_fail "no save dialog; stderr: $(cat "$E2E_WORK/app.stderr")"
dialog=$(xdotool search --onlyvisible --name '^Save File$' | head -1)
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 50 "$TARGET"
sleep 0.5
xdotool key --window "$dialog" Return

e2e_wait 300 e2e_requested '^GET /step?name=\(done\|error\)' || e2e_fail "benchmark did not finish"
page_failed
[ "$(sha256sum "$TARGET" | cut -d' ' -f1)" = "$(value hash)" ] || e2e_fail "the saved file differs from the page's bytes"
iconv -f UTF-8 -t UTF-8 "$TARGET" >/dev/null 2>&1 && e2e_fail "the benchmark bytes are valid UTF-8"

picker=$(value picker-ms) bytes=$(value picker-bytes-ms) direct=$(value direct-ms)
awk -v p="$picker" -v b="$bytes" -v d="$direct" -v size="$(stat -c %s "$TARGET")" 'BEGIN {
  printf "%.0f MiB PNG, medians of 7 saves\n", size / 1048576
  printf "picker road (Blob)   %8.1f ms   direct write_file %8.1f ms   ratio %.2f\n", p, d, p / d
  printf "picker, bytes        %8.1f ms   direct write_file %8.1f ms   ratio %.2f\n", b, d, b / d
}'
