#!/usr/bin/env bash
# Memory of saving 20 MiB through a picked file's writable as a pipe (blob.stream().pipeTo),
# against the writable's own write of the same Blob, in the real executable under Xvfb. Each
# road runs in a launch of its own; the peak resident size that the shell and its web process
# reach during the save, above what they held just before it, is printed with its ratio to the
# own write's. Usage (as root):
#   bash bench/stream_save_memory.sh build/orrendal-tracel
TRACEL_SOURCE_DIR=${TRACEL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
export TRACEL_SOURCE_DIR
source "$TRACEL_SOURCE_DIR/tests/e2e/lib.sh"

e2e_start_xvfb
kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# Prints "SHELL_KIB WEB_KIB": the peak growth of the shell and of its web process.
measure() {
  sed "s|__ROAD__|$1|" "$E2E_SOURCE_DIR/bench/stream_save_memory_page.html" >"$E2E_WORK/page.html"
  rm -f "$E2E_WORK/server.ready"
  e2e_start_editor_server --page "$E2E_WORK/page.html"
  local server=${E2E_PIDS[-1]}
  E2E_LAUNCH_DIR=$HOME e2e_launch "$1" env ORRENDAL_TRACEL_DISABLE_UPDATER=1
  e2e_wait_for_window
  e2e_wait 30 e2e_requested '^GET /step?name=want&value=save' || e2e_fail "no save picker"
  e2e_wait 20 bash -c '[ -n "$(xdotool search --onlyvisible --name "^Save File\$" 2>/dev/null)" ]' ||
    e2e_fail "no save dialog"
  local dialog web
  dialog=$(xdotool search --onlyvisible --name '^Save File$' | head -1)
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool key --window "$dialog" Return
  e2e_wait 30 e2e_requested '^GET /step?name=ready' || e2e_fail "page not ready: $(grep step "$E2E_REQUESTS")"
  web=$(pgrep -P "$E2E_APP_PID" -f WebKitWebProcess | head -1)
  # Writing 5 resets a process's peak to what it holds now.
  echo 5 >"/proc/$E2E_APP_PID/clear_refs"
  echo 5 >"/proc/$web/clear_refs"
  local shell_before web_before
  shell_before=$(kib "$E2E_APP_PID" VmRSS) web_before=$(kib "$web" VmRSS)
  e2e_wait 120 e2e_requested '^GET /step?name=\(done\|error\)' || e2e_fail "the save did not finish"
  e2e_requested '^GET /step?name=error' && e2e_fail "$(grep error "$E2E_REQUESTS")"
  [ "$(stat -c %s "$HOME/saved.bin")" = $((20 * 1024 * 1024)) ] || e2e_fail "the saved file has the wrong size"
  echo "$(($(kib "$E2E_APP_PID" VmHWM) - shell_before)) $(($(kib "$web" VmHWM) - web_before))"
  kill "$E2E_APP_PID" "$server"
  wait "$E2E_APP_PID" "$server" 2>/dev/null || true
  rm -f "$HOME/saved.bin"
}

measure blob >"$E2E_WORK/blob.kib"
measure piped >"$E2E_WORK/piped.kib"
read -r blob_shell blob_web <"$E2E_WORK/blob.kib"
read -r piped_shell piped_web <"$E2E_WORK/piped.kib"
# A growth under 1 MiB is within what the process moves by itself: no ratio is drawn from it.
awk -v bs="$blob_shell" -v bw="$blob_web" -v ps="$piped_shell" -v pw="$piped_web" '
  function row(name, p, b) {
    printf "%-13s piped %6.1f   write(blob) %6.1f   ", name, p / 1024, b / 1024
    if (b >= 1024) printf "ratio %.2f\n", p / b
    else printf "ratio n/a (write(blob) grew less than 1 MiB)\n"
  }
  BEGIN {
    printf "20 MiB saved through a picked file: peak growth in MiB, pipe against own write(blob)\n"
    row("web process", pw, bw)
    row("shell", ps, bs)
  }'
