#!/usr/bin/env bash
# The release executable under a real window manager (openbox), on a stand-in editor page with
# the editor's tab strip: the brand widget in the top-left corner shows the active tab's title
# with the unsaved dot until the document is saved; a drag on the strip, or on the name over
# it, moves the window, a drag that starts on the account chip does not. Then the service's
# root page on the apex host, whose service deploys a new build right after the visit, offers
# a reload once the window regains focus.
source "$(dirname "$0")/lib.sh"

fixtures="$E2E_SOURCE_DIR/tests/e2e/fixtures"
e2e_record_opener
e2e_start_xvfb
e2e_start_openbox
e2e_start_editor_server --page "$fixtures/chrome_strip.html" \
  --apex "$fixtures/service_root.html" --hashes B1d-old_7,C2e-new_8
e2e_launch app env ORRENDAL_TRACEL_DISABLE_UPDATER=1
e2e_wait_for_window

step_is() { [ "$(e2e_step_value "$1")" = "$2" ]; }
steps() { grep -c "^GET /step?name=$1&" "$E2E_REQUESTS" || true; }
steps_above() { [ "$(steps "$1")" -gt "$2" ]; }
expect_brand() {
  e2e_wait 20 step_is brand "$1" || e2e_fail "brand widget: got '$(e2e_step_value brand)', want '$1'"
}

e2e_wait_step view
view=$(e2e_step_value view)
view_w=${view%x*}
view_h=${view#*x}

# X, Y, WIDTH and HEIGHT of the window; the web view fills it below the menu bar, inside the
# same frame on every side.
geometry() { eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"; }
view_left() { echo $(((WIDTH - view_w) / 2)); }
view_top() { echo $((HEIGHT - (WIDTH - view_w) / 2 - view_h)); }
at_position() { geometry; [ "$X,$Y" = "$1,$2" ]; }

# Sets ROOT_X and ROOT_Y to the screen point of the web view's point ($1, $2).
to_root() {
  geometry
  ROOT_X=$((X + $(view_left) + $1))
  ROOT_Y=$((Y + $(view_top) + $2))
}

# Presses the primary button at the web view's point ($1, $2) and moves the pointer by
# ($3, $4) in small steps, the button still held; sets END_X and END_Y. The page reports the
# press first, so the moves come after the shell has had the chance to start a drag from it.
press_and_move() {
  to_root "$1" "$2"
  local presses
  presses=$(steps press)
  xdotool mousemove "$ROOT_X" "$ROOT_Y" mousedown 1
  e2e_wait 10 steps_above press "$presses" || e2e_fail "the page did not see the press at $1,$2"
  local i
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((ROOT_X + $3 * i / 8)) $((ROOT_Y + $4 * i / 8))
    sleep 0.05
  done
  END_X=$((ROOT_X + $3))
  END_Y=$((ROOT_Y + $4))
}
# Moves the pointer off its end point and back, for a window manager that took the pointer
# only after the last move, then tells whether the window is at ($1, $2).
nudged_to() {
  xdotool mousemove $((END_X + 1)) "$END_Y" mousemove "$END_X" "$END_Y"
  at_position "$1" "$2"
}

# 1. The brand widget names the active tab, with the unsaved dot, beside the window buttons.
expect_brand "Quarterly plan.tracel dot"
e2e_wait_step chip
chip=$(e2e_step_value chip)
[[ "$chip" =~ ^([0-9]+),([0-9]+)\ Login$ ]] || e2e_fail "account chip: $chip"
chip_x=${BASH_REMATCH[1]}
chip_y=${BASH_REMATCH[2]}
IFS=, read -r name_x name_y <<<"$(e2e_step_value name)"
sleep 0.3  # the reports come from the page's last frame; let it reach the screen
geometry
e2e_screenshot chrome_strip "$E2E_WINDOW" "560x$(($(view_top) + 56))+0+0"

to_root 196 160  # the page's Save button
xdotool mousemove "$ROOT_X" "$ROOT_Y" click 1
expect_brand "Quarterly plan.tracel"

# 2. A drag on the strip, or on the name above it, moves the window with the pointer; one from
# the chip does not.
geometry
start_x=$X
start_y=$Y
press_and_move 720 22 160 120
[ "$(e2e_step_value press)" = __corlith_drag_strip__ ] || e2e_fail "pressed on $(e2e_step_value press), not the strip"
e2e_wait 10 nudged_to $((start_x + 160)) $((start_y + 120)) ||
  e2e_fail "a drag on the strip from $start_x,$start_y by 160,120 left the window at $X,$Y"
xdotool mouseup 1

# The name lets the press through to the strip beneath it.
press_and_move "$name_x" "$name_y" -100 -60
[ "$(e2e_step_value press)" = __corlith_drag_strip__ ] || e2e_fail "pressed on $(e2e_step_value press) at the name"
e2e_wait 10 nudged_to $((start_x + 60)) $((start_y + 60)) ||
  e2e_fail "a drag from the name by -100,-60 left the window at $X,$Y"
xdotool mouseup 1

releases=$(steps release)
press_and_move "$chip_x" "$chip_y" 160 120
xdotool mouseup 1
[[ "$(e2e_step_value press)" =~ ^auth\  ]] || e2e_fail "pressed on $(e2e_step_value press), not the chip"
e2e_wait 5 steps_above release "$releases" || true
sleep 0.5  # a drag, had one started, would have moved the window on the last motion
at_position $((start_x + 60)) $((start_y + 60)) || e2e_fail "a drag from the account chip moved the window to $X,$Y"
steps_above release "$releases" || e2e_fail "the page did not see the release after the chip"
[ ! -s "$E2E_OPENED" ] || e2e_fail "the press on the chip opened: $(cat "$E2E_OPENED")"

# 3. The service root page runs build B1d-old_7; the service has moved on to C2e-new_8 since.
to_root 196 220  # the page's Service page button
xdotool mousemove "$ROOT_X" "$ROOT_Y" click 1
e2e_wait_step service
[ "$(e2e_step_value service)" = "/assets/index-B1d-old_7.js" ] || e2e_fail "service page: $(e2e_step_value service)"
grep -q '^orrendal.com GET / navigate$' "$E2E_REQUESTS" || e2e_fail "root page: $(grep '^orrendal.com' "$E2E_REQUESTS")"

# Focus away and back: the first check of the page runs at once and finds the new build.
timeout 10 xdotool windowminimize --sync "$E2E_WINDOW" || e2e_fail "the window was not minimised"
timeout 10 xdotool windowactivate --sync "$E2E_WINDOW" || e2e_fail "the window was not activated again"
e2e_wait 20 step_is prompt-added "Tracel has been updated.ReloadLater" ||
  e2e_fail "no reload prompt; root page requests: $(grep '^orrendal.com' "$E2E_REQUESTS" | tr '\n' ' ')"
e2e_wait_step prompt
[[ "$(e2e_step_value prompt)" =~ ^([0-9]+),([0-9]+),([0-9]+),([0-9]+)\  ]] || e2e_fail "prompt: $(e2e_step_value prompt)"
prompt_box=("${BASH_REMATCH[@]:1}")
checks=$(grep -c '^orrendal.com GET / cors$' "$E2E_REQUESTS" || true)
[ "$checks" = 1 ] || e2e_fail "checks of the root page: $(grep '^orrendal.com' "$E2E_REQUESTS" | tr '\n' ' ')"
sleep 0.3
geometry
e2e_screenshot freshness_prompt "$E2E_WINDOW" "$((prompt_box[2] + 48))x$((prompt_box[3] + 48))+$(($(view_left) + prompt_box[0] - 24))+$(($(view_top) + prompt_box[1] - 24))"
kill -0 "$E2E_APP_PID" || e2e_fail "the shell ended"
echo "PASS"
