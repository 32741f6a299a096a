#!/usr/bin/env bash
# Runs a window-layer test program on an X server of its own, with a private home.
set -euo pipefail
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 display <"$work/displayfd" || { cat "$work/xvfb.log" >&2; exit 1; }
mkdir -p "$work/home"/{config,data,cache} "$work/runtime"
chmod 700 "$work/runtime"
DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  DBUS_SESSION_BUS_ADDRESS= "$@"
