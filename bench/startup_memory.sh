#!/usr/bin/env bash
# Start time and memory of the shell as shipped (installed by `cmake --install`, updater on)
# against a bare WebKitGTK window of the same size (build/bench-programs/bare_window) loading
# the same page from the same loopback editor host, under Xvfb. The two take turns: one
# unrecorded launch each, then RUNS (default 7) each. Per launch: the time from the launch to
# the page's load event and to the first frame drawn after it (both on the page's wall clock),
# then, SETTLE_S seconds (default 3) after that frame, the memory of the UI process and of its
# web and network processes (from /proc/PID/smaps_rollup, found through the process tree of
# the launched PID). Prints every launch, then the medians and their ratios.
#
# PSS splits a page among the processes that map it, other programs on the machine included,
# so its file-backed part moves with whatever else runs; RSS (every page mapped, shared or
# not) and the anonymous part do not, and are printed beside it. Usage (as root):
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

# "PSS RSS PSS_ANON" of a process in KiB; nothing when it has gone.
memory_of() {
  awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} /^Pss_Anon:/ {a = $2} END {if (p != "") print p, r, a}' \
    "/proc/$1/smaps_rollup" 2>/dev/null
}

# Launches $1 (shell or bare) and prints one line: KIND LOAD_MS PAINT_MS, then PSS, RSS and
# anonymous PSS (KiB) of the UI, web and network processes in that order.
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
  local -a ui=(0 0 0) web=(0 0 0) net=(0 0 0) own
  local child children comm i
  read -r -a ui < <(memory_of "$pid")
  children=$(descendants "$pid")
  for child in $children; do
    comm=$(cat "/proc/$child/comm" 2>/dev/null) && read -r -a own < <(memory_of "$child") || continue
    for i in 0 1 2; do
      case "$comm" in
        WebKitWebProces*) web[i]=$((web[i] + own[i])) ;;
        WebKitNetworkPr*) net[i]=$((net[i] + own[i])) ;;
        *) ui[i]=$((ui[i] + own[i])) ;;  # any other helper counts with the UI process
      esac
    done
  done
  if [ "$kind" = shell ]; then
    e2e_requested '^GET /tracel/updater.json' || e2e_fail "the shell's start-up update check did not run"
  fi
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  for child in $children; do
    e2e_wait 20 bash -c "! kill -0 $child 2>/dev/null" || kill -KILL "$child" 2>/dev/null || true
  done
  echo "$kind ${times%,*} ${times#*,} ${ui[0]} ${web[0]} ${net[0]} ${ui[1]} ${web[1]} ${net[1]}" \
    "${ui[2]} ${web[2]} ${net[2]}" |
    awk -v t0="$launched" '{ $2 -= t0; $3 -= t0; print }'
}

measure shell >/dev/null
measure bare >/dev/null
for _ in $(seq "$RUNS"); do
  measure shell
  measure bare
done >"$E2E_WORK/runs.txt"

# Columns: 2 load, 3 paint; PSS 4-6, RSS 7-9, anonymous PSS 10-12 (UI, web, network), and
# each kind's sum of the three processes in 13-15.
awk -v runs="$RUNS" -v settle="$SETTLE_S" '
  function median(kind, col,   n, i, j, t, v) {
    n = 0
    for (i = 1; i <= NR; i++) if (kind_of[i] == kind) v[++n] = cell[i, col]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function mib(kib) { return kib / 1024 }
  {
    kind_of[NR] = $1
    for (c = 2; c <= 12; c++) cell[NR, c] = $c
    for (k = 0; k < 3; k++) cell[NR, 13 + k] = $(4 + 3 * k) + $(5 + 3 * k) + $(6 + 3 * k)
    printf "%-5s load %5d ms  paint %5d ms   PSS MiB: UI %6.1f  web %6.1f  network %5.1f  all %6.1f   RSS all %6.1f\n",
      $1, $2, $3, mib($4), mib($5), mib($6), mib(cell[NR, 13]), mib(cell[NR, 14])
  }
  END {
    printf "\nmedians of %d launches each; memory %d s after the first frame; shell / bare window = ratio\n", runs, settle
    split("to the load event|to the first frame", tn, "|")
    for (c = 2; c <= 3; c++) {
      s = median("shell", c); b = median("bare", c)
      printf "start %-19s %8.0f / %8.0f ms  = %.3f\n", tn[c - 1], s, b, s / b
    }
    split("UI process|web process|network process|all three", pn, "|")
    split("PSS|RSS|anonymous PSS", mn, "|")
    for (m = 0; m < 3; m++) {
      for (p = 1; p <= 4; p++) {
        col = p < 4 ? 4 + 3 * m + p - 1 : 13 + m
        s = median("shell", col); b = median("bare", col)
        printf "%-13s %-16s %7.1f / %7.1f MiB = %.3f  (%+.1f MiB)\n", mn[m + 1], pn[p], mib(s), mib(b), s / b, mib(s - b)
      }
    }
  }' "$E2E_WORK/runs.txt"
