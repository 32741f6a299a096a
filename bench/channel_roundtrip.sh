#!/usr/bin/env bash
# Benchmark of the page channel in the real executable under Xvfb: a small admitted command
# against a bare custom-scheme fetch (1,000 sequential calls per timing, the median of eleven
# rounds' ratios), beside a keyless POST that the host refuses unread (what the engine itself
# charges for a POST with headers); and a 64 MiB write_file against one bare 64 MiB POST
# (refused for its missing key, unread) and against dd; prints the ratios and the peak memory
# that the writes add to the shell.
# Usage (as root):
#   bash bench/channel_roundtrip.sh build/orrendal-tracel
TRACEL_SOURCE_DIR=${TRACEL_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
export TRACEL_SOURCE_DIR
source "$TRACEL_SOURCE_DIR/tests/e2e/lib.sh"

mkdir -p "$HOME/Documents"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
sed "s|__HOME__|$HOME|" "$E2E_SOURCE_DIR/bench/channel_page.html" >"$E2E_WORK/page.html"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_WORK/page.html"
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$E2E_APP_PID/status"; }
# The shell's peak before the large writes and after them (the page pauses there), so what
# the writes themselves cost shows apart from the bare POSTs that follow.
e2e_wait 300 e2e_requested '^GET /step?name=\(keyless-ratio\|error\)' || e2e_fail "benchmark did not start"
before=$(peak_kib)
e2e_wait 300 e2e_requested '^GET /step?name=\(write-ms\|error\)' || e2e_fail "writes did not finish"
after=$(peak_kib)
e2e_wait 300 e2e_requested '^GET /step?name=\(done\|error\)' || e2e_fail "benchmark did not finish"
e2e_requested '^GET /step?name=error' && e2e_fail "$(grep error "$E2E_REQUESTS")"

value() { grep "^GET /step?name=$1&" "$E2E_REQUESTS" | tail -1 | sed 's/.*&value=//'; }
start=$(date +%s%N)
dd if=/dev/zero of="$HOME/Documents/dd.bin" bs=1M count=64 status=none
dd_ms=$(( ($(date +%s%N) - start) / 1000000 ))

small=$(value small-ms) bare=$(value bare-ms) keyless=$(value keyless-ms)
small_ratio=$(value small-ratio) keyless_ratio=$(value keyless-ratio)
write=$(value write-ms) post=$(value post-ms)
awk -v s="$small" -v b="$bare" -v k="$keyless" -v sr="$small_ratio" -v kr="$keyless_ratio" \
    -v w="$write" -v p="$post" -v d="$dd_ms" -v b0="$before" -v b1="$after" 'BEGIN {
  printf "small command round trip  %8.4f ms   bare scheme fetch %8.4f ms   ratio %.2f\n", s, b, sr
  printf "keyless POST, refused     %8.4f ms   bare scheme fetch %8.4f ms   ratio %.2f\n", k, b, kr
  printf "64 MiB write_file         %8.1f ms   bare 64 MiB POST  %8.1f ms   ratio %.2f\n", w, p, w / p
  printf "64 MiB write_file         %8.1f ms   dd                %8d ms   ratio %.1f\n", w, d, w / (d > 0 ? d : 1)
  printf "shell peak memory (VmHWM) %8.1f MiB before the writes, %.1f MiB after: %.1f MiB for a 64 MiB payload, ratio %.2f\n", b0 / 1024, b1 / 1024, (b1 - b0) / 1024, (b1 - b0) / 1024 / 64
}'
