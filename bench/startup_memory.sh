#!/usr/bin/env bash
# Start time and memory of the shell as shipped (installed by `cmake --install`, updater on)
# against a bare WebKitGTK window of the same size (build/bench-programs/bare_window) loading
# the same page from the same loopback editor host, under Xvfb. The two take turns: one
# unrecorded launch each, then RUNS (default 7) each. Per launch: the time from the launch to
# the page's load event and to the first frame drawn after it (both the page's wall clock),
# then, SETTLE_S seconds (default 3) after that frame, the PSS of the UI process and of its
# web and network processes (from /proc/PID/smaps_rollup, found through the process tree of
# the launched PID). Prints every launch, the medians and their ratios. Usage (as root):
#   bash bench/startup_memory.sh build/orrendal-tracel
TRACEL_SOURCE_DIR=${TRACEL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
TRACEL_BINARY_DIR=${TRACEL_BINARY_DIR:-$(cd "$(dirname "$1")" && pwd)}
export TRACEL_SOURCE_DIR TRACEL_BINARY_DIR
source "$TRACEL_SOURCE_DIR/tests/e2e/lib.sh"

RUNS=${RUNS:-7}
SETTLE_S=${SETTLE_S:-3}
BARE="$E2E_BINARY_DIR/bench-programs/bare_window"
[ -x "$BARE" ] || e2e_fail "no bare window program at $BARE (build the bare_window target)"
URL=https://tracel.orrendal.com/

e2e_use_installed
e2e_start_xvfb
e2e_start_editor_server --page "$E2E_SOURCE_DIR/bench/startup_page.html"

descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# "PSS PSS_ANON" of a process in KiB; nothing when it has gone.
pss_of() { awk '/^Pss:/ {p = $2} /^Pss_Anon:/ {a = $2} END {if (p != "") print p, a}' "/proc/$1/smaps_rollup" 2>/dev/null; }

# Launches $1 (shell or bare) and prints one line:
#   KIND LOAD_MS PAINT_MS UI_PSS WEB_PSS NET_PSS UI_ANON WEB_ANON NET_ANON (KiB)
measure() {
  local kind=$1 launched pid
  : >"$E2E_REQUESTS"
  launched=$(date +%s%3N)
  if [ "$kind" = shell ]; then
    (cd "$E2E_WORK" && exec "$E2E_EXE" >>"$E2E_WORK/shell.stderr" 2>&1) &
  else
    (cd "$E2E_WORK" && exec "$BARE" "$URL" >>"$E2E_WORK/bare.stderr" 2>&1) &
  fi
  pid=$!
  E2E_PIDS+=("$pid")
  e2e_wait 60 e2e_requested '^GET /step?name=started&' ||
    e2e_fail "$kind: the page never reported; stderr: $(tail -5 "$E2E_WORK/$kind.stderr")"
  local times
  times=$(grep '^GET /step?name=started&' "$E2E_REQUESTS" | head -1 | sed 's/.*&value=//')
  sleep "$SETTLE_S"
  local ui=0 web=0 net=0 ui_a=0 web_a=0 net_a=0 child comm p a children
  read -r ui ui_a < <(pss_of "$pid")
  children=$(descendants "$pid")
  for child in $children; do
    read -r p a < <(pss_of "$child") || continue
    comm=$(cat "/proc/$child/comm" 2>/dev/null)
    case "$comm" in
      WebKitWebProces*) web=$((web + p)) web_a=$((web_a + a)) ;;
      WebKitNetworkPr*) net=$((net + p)) net_a=$((net_a + a)) ;;
      *) ui=$((ui + p)) ui_a=$((ui_a + a)) ;;  # any other helper counts with the UI process
    esac
  done
  if [ "$kind" = shell ]; then
    e2e_requested '^GET /tracel/updater.json' || e2e_fail "the shell's start-up update check did not run"
  fi
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  for child in $children; do
    e2e_wait 20 bash -c "! kill -0 $child 2>/dev/null" || kill -KILL "$child" 2>/dev/null || true
  done
  echo "$kind ${times%,*} ${times#*,} $ui $web $net $ui_a $web_a $net_a" |
    awk -v t0="$launched" '{ $2 -= t0; $3 -= t0; print }'
}

measure shell >/dev/null
measure bare >/dev/null
for _ in $(seq "$RUNS"); do
  measure shell
  measure bare
done >"$E2E_WORK/runs.txt"

awk -v runs="$RUNS" -v settle="$SETTLE_S" '
  function median(kind, col,   n, i, j, t, v) {
    n = 0
    for (i = 1; i <= NR; i++) if (kind_of[i] == kind) v[++n] = cell[i, col]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { kind_of[NR] = $1; for (c = 2; c <= NF; c++) cell[NR, c] = $c
    cell[NR, 10] = $4 + $5 + $6; cell[NR, 11] = $7 + $8 + $9
    printf "%-5s load %5d ms  paint %5d ms   PSS MiB: UI %6.1f  web %6.1f  network %5.1f  all %6.1f   (anon %5.1f %5.1f %5.1f)\n",
      $1, $2, $3, $4 / 1024, $5 / 1024, $6 / 1024, cell[NR, 10] / 1024, $7 / 1024, $8 / 1024, $9 / 1024 }
  END {
    printf "\nmedians of %d launches each, memory %d s after the first frame: shell / bare window = ratio\n", runs, settle
    split("load to load event (ms)|paint to first frame (ms)", tn, "|")
    for (c = 2; c <= 3; c++)
      printf "start %-28s %8.0f / %8.0f = %.3f\n", tn[c - 1], median("shell", c), median("bare", c), median("shell", c) / median("bare", c)
    split("UI process|web process|network process|all three", pn, "|")
    cols[1] = 4; cols[2] = 5; cols[3] = 6; cols[4] = 10
    for (i = 1; i <= 4; i++) {
      s = median("shell", cols[i]); b = median("bare", cols[i])
      printf "PSS   %-28s %8.1f / %8.1f MiB = %.3f  (%+.1f MiB)\n", pn[i], s / 1024, b / 1024, s / b, (s - b) / 1024
    }
    acol[1] = 7; acol[2] = 8; acol[3] = 9; acol[4] = 11
    for (i = 1; i <= 4; i++) {
      s = median("shell", acol[i]); b = median("bare", acol[i])
      printf "  of it anonymous, %-19s %8.1f / %8.1f MiB = %.3f  (%+.1f MiB)\n", pn[i], s / 1024, b / 1024, s / b, (s - b) / 1024
    }
  }' "$E2E_WORK/runs.txt"
