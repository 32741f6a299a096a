# Shared set-up of the end-to-end tests; source it with the test's arguments.
#
# Each test runs in a mount and network namespace of its own: lo is up (with 127.0.0.2 so
# name lookups with AI_ADDRCONFIG find an address), /etc/hosts puts the release host names
# on 127.0.0.1, a throw-away CA is trusted through a copy of the system's authorities, and /tmp is
# private (single-instance socket, X server socket), so tests are independent of each other
# and of a shell the developer has open. Xvfb runs inside on a free display.
set -euo pipefail

E2E_EXE=$(realpath "$1")
E2E_SOURCE_DIR=${TRACEL_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
E2E_BINARY_DIR=${TRACEL_BINARY_DIR:-$PWD}
E2E_NAME=$(basename "$0" .test.sh)
E2E_HOSTS="tracel.orrendal.com orrendal.com www.orrendal.com releases.orrendal.com"
E2E_SOCKET=/tmp/com_orrendal_tracel_si.sock

if [ -z "${E2E_IN_NAMESPACE:-}" ]; then
  unshare_opts=(--mount --net)
  [ "$(id -u)" = 0 ] || unshare_opts=(--map-root-user --mount --net)
  E2E_IN_NAMESPACE=1 exec unshare "${unshare_opts[@]}" bash "$0" "$@"
fi

E2E_WORK=$(mktemp -d "$E2E_BINARY_DIR/e2e-$E2E_NAME.XXXXXX")
E2E_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls the command for up to $1 seconds.
e2e_wait() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

mount --make-rprivate /
ip link set lo up
ip addr add 127.0.0.2/8 dev lo

mkdir -p "$E2E_WORK/home"/{config,data,cache} "$E2E_WORK/pki"
# A private /tmp. The checkout may itself live under /tmp, so the old one stays reachable
# under /mnt and the folders the test needs are bound back to their own paths. Both are
# tmpfs mounts of this namespace only: nothing under $E2E_WORK is a mount point, so its
# removal at exit never reaches into the checkout.
mount -t tmpfs e2e-mnt /mnt
mkdir /mnt/tmp
mount --bind /tmp /mnt/tmp
mount -t tmpfs -o mode=1777 e2e-tmp /tmp
for top in $(printf '%s\n' "$E2E_WORK" "$E2E_SOURCE_DIR" "$E2E_BINARY_DIR" "$E2E_EXE" |
             sed -n 's|^/tmp/\([^/]*\).*|\1|p' | sort -u); do
  mkdir -p "/tmp/$top"
  mount --bind "/mnt/tmp/$top" "/tmp/$top"
done

printf '127.0.0.1 localhost %s\n::1 localhost\n' "$E2E_HOSTS" > "$E2E_WORK/hosts"
mount --bind "$E2E_WORK/hosts" /etc/hosts

# A CA for this run only, and a server certificate for the release hosts signed by it.
(
  cd "$E2E_WORK/pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Tracel e2e CA" -keyout ca.key -out ca.crt 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=tracel.orrendal.com" -keyout server.key -out server.csr 2>/dev/null
  san=$(printf 'DNS:%s,' $E2E_HOSTS)
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "${san%,}" > server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.crt 2>/dev/null
  # The system's folder of authorities with this CA added both to the bundle and under its
  # hash, the two ways a TLS client looks authorities up.
  cp -a /etc/ssl/certs certs
  cat /etc/ssl/certs/ca-certificates.crt ca.crt > certs/ca-certificates.crt
  hash=$(openssl x509 -hash -noout -in ca.crt)
  n=0
  while [ -e "certs/$hash.$n" ]; do n=$((n + 1)); done
  cp ca.crt "certs/$hash.$n"
)
mount --bind "$E2E_WORK/pki/certs" /etc/ssl/certs

export HOME="$E2E_WORK/home"
export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data" XDG_CACHE_HOME="$HOME/cache"
mkdir -m 700 /tmp/runtime
export XDG_RUNTIME_DIR=/tmp/runtime
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS ORRENDAL_TRACEL_DISABLE_UPDATER ORRENDAL_TRACEL_REMOTE_DEBUG_PORT

e2e_start_xvfb() {
  local fifo="$E2E_WORK/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1200x24 3>"$fifo" \
    >"$E2E_WORK/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  local display
  read -r -t 20 display <"$fifo" || e2e_fail "Xvfb did not start: $(cat "$E2E_WORK/xvfb.log")"
  export DISPLAY=":$display"
}

# The stand-in editor on 127.0.0.1:443; requests are logged to $E2E_REQUESTS. Arguments
# are passed on to the server (--page FILE serves another page at "/").
E2E_REQUESTS="$E2E_WORK/requests.log"
e2e_start_editor_server() {
  : >"$E2E_REQUESTS"
  node "$E2E_SOURCE_DIR/tests/e2e/fixtures/editor_server.mjs" "$@" \
    --cert "$E2E_WORK/pki/server.crt" --key "$E2E_WORK/pki/server.key" \
    --log "$E2E_REQUESTS" --ready "$E2E_WORK/server.ready" >"$E2E_WORK/server.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 20 test -s "$E2E_WORK/server.ready" || e2e_fail "editor server did not start: $(cat "$E2E_WORK/server.log")"
}

# The five user folders under $HOME, named in the user's XDG folder settings; the arguments are
# further folders to make below $HOME.
e2e_user_folders() {
  local folder
  for folder in Desktop Documents Downloads Pictures Public "$@"; do mkdir -p "$HOME/$folder"; done
  cat >"$XDG_CONFIG_HOME/user-dirs.dirs" <<'DIRS'
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_DOCUMENTS_DIR="$HOME/Documents"
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_PICTURES_DIR="$HOME/Pictures"
XDG_PUBLICSHARE_DIR="$HOME/Public"
DIRS
}

# Runs the release build as `cmake --install` lays it out, from a prefix of this run.
e2e_use_installed() {
  cmake --install "$E2E_BINARY_DIR" --prefix "$E2E_WORK/prefix" >"$E2E_WORK/install.log" 2>&1 ||
    e2e_fail "install failed: $(cat "$E2E_WORK/install.log")"
  E2E_EXE="$E2E_WORK/prefix/bin/orrendal-tracel"
}

# Starts the shell in the background with its standard error in $E2E_WORK/$1.stderr and
# sets E2E_APP_PID. It starts in $E2E_LAUNCH_DIR when that is set (a launch from the desktop
# starts in the home folder), else in $E2E_WORK.
e2e_launch() {
  local name=$1
  shift
  (cd "${E2E_LAUNCH_DIR:-$E2E_WORK}" && exec "$@" "$E2E_EXE" >"$E2E_WORK/$name.stdout" 2>"$E2E_WORK/$name.stderr") &
  E2E_APP_PID=$!
  E2E_PIDS+=($E2E_APP_PID)
}

e2e_window_ids() { xdotool search --onlyvisible --name '^Orrendal Tracel$' 2>/dev/null || true; }
e2e_has_window() { [ -n "$(e2e_window_ids)" ]; }

e2e_wait_for_window() {
  e2e_wait 30 e2e_has_window || e2e_fail "no window appeared; stderr: $(cat "$E2E_WORK"/*.stderr 2>/dev/null)"
  E2E_WINDOW=$(e2e_window_ids | head -1)
}

e2e_requested() { grep -q "$1" "$E2E_REQUESTS"; }

# The stand-in update host and editor (fixtures/update_server.mjs) on 127.0.0.1:443, serving
# the release files of folder $1; requests are logged to $E2E_REQUESTS.
e2e_start_update_server() {
  : >"$E2E_REQUESTS"
  node "$E2E_SOURCE_DIR/tests/e2e/fixtures/update_server.mjs" --cert "$E2E_WORK/pki/server.crt" \
    --key "$E2E_WORK/pki/server.key" --releases "$1" --log "$E2E_REQUESTS" \
    --ready "$E2E_WORK/server.ready" >"$E2E_WORK/server.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 20 test -s "$E2E_WORK/server.ready" || e2e_fail "server did not start: $(cat "$E2E_WORK/server.log")"
}
e2e_manifest_requests() { grep -c '^releases.orrendal.com GET /tracel/updater.json$' "$E2E_REQUESTS" || true; }

# The application submenu by mouse, then its second entry by keyboard.
e2e_choose_check_for_updates() {
  xdotool mousemove --window "$E2E_WINDOW" 40 14 click 1
  sleep 0.5
  xdotool key Down Down Return
}

e2e_stop_app() {
  kill -TERM "$E2E_APP_PID"
  e2e_wait 20 bash -c "! kill -0 $E2E_APP_PID 2>/dev/null" || e2e_fail "the shell did not stop"
  wait "$E2E_APP_PID" || true
}

# Stand-in pages report to "/step?name=NAME&value=VALUE". The last value of a step,
# URL-decoded; empty until the page reported it.
e2e_step_value() {
  grep "^GET /step?name=$1&" "$E2E_REQUESTS" | tail -1 | sed 's/.*&value=//' |
    node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () =>
      console.log(decodeURIComponent(s.trim().replace(/\+/g, " "))))'
}
e2e_wait_step() {
  e2e_wait 30 e2e_requested "^GET /step?name=$1&" ||
    e2e_fail "page never reached $1; steps: $(grep step "$E2E_REQUESTS"); stderr: $(cat "$E2E_WORK"/*.stderr 2>/dev/null)"
}

# The system's URL opener inside this namespace only records what it was asked to open, one
# line each in $E2E_OPENED.
E2E_OPENED="$E2E_WORK/opened.log"
e2e_record_opener() {
  : >"$E2E_OPENED"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> %s\n' "$E2E_OPENED" >"$E2E_WORK/xdg-open"
  chmod +x "$E2E_WORK/xdg-open"
  mount --bind "$E2E_WORK/xdg-open" /usr/bin/xdg-open
}

# Debian's openbox as the display's window manager, so that moves and focus changes are a
# real window manager's; returns once it manages the display.
e2e_start_openbox() {
  openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 20 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    e2e_fail "openbox did not start: $(cat "$E2E_WORK/openbox.log")"
}

# Name, window (default the whole screen), and optionally a crop geometry WxH+X+Y within it.
e2e_screenshot() {
  mkdir -p "$E2E_BINARY_DIR/screenshots"
  import -window "${2:-root}" ${3:+-crop "$3" +repage} "$E2E_BINARY_DIR/screenshots/$1.png"
}
