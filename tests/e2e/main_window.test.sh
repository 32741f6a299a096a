#!/usr/bin/env bash
# The release executable opens its window, titled and sized from the configuration, and
# loads the editor page over HTTPS from the editor host.
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb
e2e_start_editor_server
e2e_launch app env
e2e_wait_for_window

[ "$(xdotool getwindowname "$E2E_WINDOW")" = "Orrendal Tracel" ] || e2e_fail "window title"
e2e_wait 30 e2e_requested '^GET /$' || e2e_fail "the editor page was never requested: $(cat "$E2E_WORK/app.stderr")"
# The page reports the web view's inner size: the web view fills the 1440 x 900 content
# below the menu bar that the window draws at its top.
# The bridge script ran at document start in the top frame, before the page's own script,
# and never in the sub-frame.
e2e_wait 30 e2e_requested '^GET /report' || e2e_fail "the page did not run"
report=$(grep '^GET /report' "$E2E_REQUESTS" | head -1)
[[ "$report" =~ ^GET\ /report\?w=1440\&h=([0-9]+)\&ot=object$ ]] || e2e_fail "top frame: $report"
menubar=$((900 - BASH_REMATCH[1]))
[ "$menubar" -gt 10 ] && [ "$menubar" -lt 60 ] || e2e_fail "menu bar height $menubar"
e2e_wait 30 e2e_requested '^GET /frame-report' || e2e_fail "the sub-frame did not run"
grep -q '^GET /frame-report?ot=undefined$' "$E2E_REQUESTS" || e2e_fail "sub-frame: $(grep frame-report "$E2E_REQUESTS")"

# The X window may add the host-drawn frame on every side; the minimum size is 960 x 600
# of content plus the menu bar and the same frame.
eval "$(xwininfo -id "$E2E_WINDOW" | awk '/Width:/ {print "width=" $2} /Height:/ {print "height=" $2}')"
frame_x=$((width - 1440))
frame_y=$((height - 900))
[ "$frame_x" -ge 0 ] && [ "$frame_x" -eq "$frame_y" ] || e2e_fail "window size ${width}x${height}"
hints=$(xprop -id "$E2E_WINDOW" WM_NORMAL_HINTS)
echo "$hints" | grep -q "minimum size: $((960 + frame_x)) by $((600 + menubar + frame_y))" || e2e_fail "minimum size: $hints"

sleep 1  # let the page paint
e2e_screenshot main_window "$E2E_WINDOW"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"

# The host-drawn close button sits at (14, 23) of the content: clicking it closes the last
# window, which ends the shell normally and removes its socket.
border=$((frame_x / 2))
xdotool mousemove --window "$E2E_WINDOW" $((border + 14 + 6)) $((border + menubar + 23 + 6)) click 1
e2e_wait 20 bash -c "! kill -0 $E2E_APP_PID 2>/dev/null" || e2e_fail "close button did not end the shell"
wait "$E2E_APP_PID" || e2e_fail "exit status $? after closing the window"
[ ! -e "$E2E_SOCKET" ] || e2e_fail "socket left behind"
echo "PASS"
