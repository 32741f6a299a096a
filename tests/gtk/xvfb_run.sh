#!/usr/bin/env bash
# Runs a test program under an X server of its own: Xvfb on a free display, an isolated home
# and in-memory settings, so that nothing of the developer's session is needed or touched.
# Usage: xvfb_run.sh PROGRAM [ARGS...]
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$work/displayfd" || { cat "$work/xvfb.log" >&2; exit 1; }
mkdir -p "$work/home"/{config,data,cache} && mkdir -m 700 "$work/runtime"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/runtime" \
  GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 "$@"
