# Shared by the end-to-end scripts: a fresh home, the app's start and end, failure reports.
# Sourced; expects $app (the built program).
id=app.driftdeck.Driftdeck
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  # Gone before the next test starts: a window manager still dying holds the screen, and the
  # next test's manager would give up.
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # A program killed a moment ago, or a service on the test's bus, may still be writing into
  # the home.
  for _ in $(seq 50); do
    rm -rf "$home" 2>/dev/null && return
    sleep 0.1
  done
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export SHELL=/bin/bash
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The program under test never asks the real update host.
mkdir -p "$XDG_CONFIG_HOME/driftdeck"
printf false >"$XDG_CONFIG_HOME/driftdeck/DriftdeckChecksForUpdates"

fail() { echo "FAIL: $*"; [[ -f $home/log ]] && cat "$home/log"; exit 1; }
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?"' ERR

# Polls a command for up to $2 seconds (default 10).
until_true() {
  local tries=$(( ${2:-10} * 10 ))
  for _ in $(seq "$tries"); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Whether a window manager runs: an ended one leaves the root window's property behind, but
# not its check window. (xwininfo without a window id would wait for a click.)
window_manager_runs() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
  [[ -n $check ]] && xwininfo -id "$check" >/dev/null 2>&1
}

# Whether the window manager has put the probe window named $1 into a frame of its own.
framed() {
  local window parent
  window=$(xdotool search --classname "$1" 2>/dev/null | head -n 1) || return 1
  [[ -n $window ]] || return 1
  parent=$(xwininfo -children -id "$window" 2>/dev/null | awk '/Parent window id/ { print $4 }')
  [[ -n $parent && $parent != "$(xwininfo -root | awk '/Window id/ { print $4 }')" ]]
}

# Starts a window manager (openbox by default, when installed) and returns once it frames a new
# window: right after announcing itself, a manager may still drop map requests, so the probe is
# mapped again until one is framed.
start_window_manager() {
  (($#)) || set -- openbox --sm-disable
  command -v "$1" >/dev/null || return 0
  "$@" >"$home/window-manager.log" 2>&1 &
  local manager=$!
  pids+=("$manager")
  # A loaded machine may take a while to start it.
  # On failure, whether it still runs (bash reaps one that ended) and what it said.
  until_true window_manager_runs 30 ||
    fail "$1 did not start ($(kill -0 "$manager" 2>/dev/null && echo running || echo ended)):" \
      "$(cat "$home/window-manager.log")"
  local probe
  for _ in $(seq 30); do
    xmessage -name driftdeck-wm-probe probe >/dev/null 2>&1 &
    probe=$!
    until_true 'framed driftdeck-wm-probe' 1 && break
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    probe=
  done
  [[ -n $probe ]] || fail "$1 framed no window"
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
}

owns_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$id" 2>/dev/null | grep -q true
}

start_app() {
  "$app" "$@" >"$home/log" 2>&1 &
  pid=$!
  pids+=("$pid")
  until_true 'owns_name || ! kill -0 $pid 2>/dev/null' 20
  kill -0 "$pid" 2>/dev/null || fail "driftdeck exited during start-up"
  owns_name || fail "driftdeck did not claim its application name"
  # The name is claimed before the launch work runs (hot key, menus): keys sent earlier are lost.
  main_loop_answers || fail "driftdeck's main loop does not answer"
}

# A request the app's main loop must answer: once it has, everything the app did on earlier
# turns has happened, and a check that nothing happened can be believed.
main_loop_answers() {
  gdbus call --session --dest "$id" --object-path /app/driftdeck/Driftdeck \
    --method org.gtk.Actions.DescribeAll >/dev/null
}

# The panel: the app's visible window, if any.
panel_window() { xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1; }

# In the shown panel, has the selected shell exit with status 3 two seconds later, and hides
# the panel before it does: the session then ends off screen.
end_session_while_hidden() {
  until_true 'pgrep -P "$pid" -x bash >/dev/null' || fail "no shell was started"
  sleep 1
  xdotool type --delay 20 "sleep 2; exit 3"
  xdotool key Return
  xdotool key ctrl+alt+space
  until_true '[[ -z $(panel_window) ]]' || fail "the panel did not hide"
}

stop_app() {
  kill -TERM "$pid"
  until_true '! kill -0 $pid 2>/dev/null' 10 || fail "driftdeck ignored SIGTERM"
  wait "$pid" || fail "driftdeck exited with status $? on SIGTERM"
  if grep -E 'CRITICAL|WARNING' "$home/log"; then fail "warnings on the log"; fi
}
