#!/usr/bin/env bash
# The release executable, installed, against a page script that posts malformed requests
# straight to the channel's scheme (no or a wrong key, other methods, Blob, File and FormData
# bodies, huge headers, contradicting part headers, odd command names): each gets one answer,
# the host's own command right after it is answered, and the shell is still running at the end.
source "$(dirname "$0")/lib.sh"

prefix="$E2E_WORK/prefix"
cmake --install "$E2E_BINARY_DIR" --prefix "$prefix" >/dev/null
E2E_EXE="$prefix/bin/orrendal-tracel"

e2e_start_xvfb
e2e_start_editor_server --page "$E2E_SOURCE_DIR/tests/e2e/fixtures/channel_requests.html"
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

finished() { e2e_requested '^GET /step?name=\(done\|error\)&' || ! kill -0 "$E2E_APP_PID" 2>/dev/null; }
e2e_wait 240 finished || e2e_fail "the page did not finish; steps: $(grep step "$E2E_REQUESTS" | tail -3)"
kill -0 "$E2E_APP_PID" 2>/dev/null ||
  e2e_fail "the shell ended; last rows: $(grep step "$E2E_REQUESTS" | tail -2); stderr: $(tail -5 "$E2E_WORK/app.stderr")"
e2e_requested '^GET /step?name=error&' && e2e_fail "$(grep 'name=error' "$E2E_REQUESTS")"
[ "$(e2e_step_value start)" = answered ] || e2e_fail "the first real command: $(e2e_step_value start)"

rows=0
while read -r row; do
  rows=$((rows + 1))
  [[ "$row" =~ \ ([0-9]{3}|rejected)\ then\ answered$ ]] || e2e_fail "row: $row"
  case "$row" in
    "no key "* | "wrong key "* | "blob body "* | "file body "* | "form data body "*)
      [[ "$row" == *" 403 then "* ]] || e2e_fail "a request without the key is refused for it: $row" ;;
  esac
done < <(grep '^GET /step?name=row&' "$E2E_REQUESTS" | sed 's/.*&value=//' |
  node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () =>
    s.trim().split("\n").forEach((l) => console.log(decodeURIComponent(l.replace(/\+/g, " ")))))')
[ "$rows" = "$(e2e_step_value done)" ] || e2e_fail "$rows rows reported of $(e2e_step_value done)"
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the shell ended at the last row"
echo PASS
