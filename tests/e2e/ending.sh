#!/usr/bin/env bash
# How Driftdeck ends with work pending. On a slow disk (a preloaded fsync that waits for the
# test) a write in progress and the one queued behind it both reach the disk when SIGTERM ends
# the program, and a write in progress does when its X server dies; a SIGTERM while a question
# is open ends the program within a second, with its children, as Cancel would leave things.
set -euo pipefail
app=$1
held_fsync=$2
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/driftdeck
arrangement=$config/driftdeck.arrangement.v1
hold=$home/hold
printf '%s' '{"startupHarnessIDs":["shell"],"panelWidth":700,"askFolderForNewSession":false}' \
  >"$config/driftdeck.preferences.v1"

stored_sessions() { grep -o '"harness"' "$arrangement" 2>/dev/null | wc -l; }
shells() { pgrep -c -P "$pid" -x bash || true; }

# Starts driftdeck with the panel shown and every fsync of a file in its settings folder held
# until release_writes: the first showing's arrangement is then written but not yet stored.
start_holding_writes() {
  rm -f "$arrangement" "$hold.held"
  touch "$hold"
  LD_PRELOAD=$held_fsync DRIFTDECK_TEST_FSYNC_HOLD=$hold DRIFTDECK_TEST_FSYNC_UNDER=$config \
    start_app --show
  until_true '[[ -f $hold.held ]]' || fail "the first showing's write was not held"
  [[ ! -f $arrangement ]] || fail "the held write reached the disk"
}
release_writes() { rm -f "$hold"; }

# Until driftdeck has ended, or its main thread waits in the kernel for a lock or a thread:
# then only the held write keeps it, and a driftdeck that does not wait for its writes would
# have ended by now.
ended_or_waiting() {
  until_true '! kill -0 $pid 2>/dev/null || grep -q futex /proc/$pid/task/$pid/wchan 2>/dev/null' 20
}
ended() { until_true '! kill -0 $pid 2>/dev/null' 20; }

# The panel has the keyboard: the key equivalents reach it.
panel_is_active() {
  until_true '[[ -n $(panel_window) && $(xdotool getactivewindow 2>/dev/null) == $(panel_window) ]]'
}

start_window_manager

# SIGTERM with one write on the disk's way and another queued behind it.
start_holding_writes
panel_is_active || fail "the panel did not take the keyboard"
until_true '(($(shells) == 1))' || fail "no shell was started"
xdotool key ctrl+shift+t
until_true '(($(shells) == 2))' || fail "Ctrl+Shift+T opened no second session"
kill -TERM "$pid"
ended_or_waiting || fail "driftdeck neither ended nor waited for its writes after SIGTERM"
release_writes
ended || fail "driftdeck did not end once its writes were stored"
wait "$pid" || fail "driftdeck exited with status $? on SIGTERM"
(($(stored_sessions) == 2)) ||
  fail "SIGTERM lost pending writes: $(cat "$arrangement" 2>/dev/null || echo "no arrangement")"
[[ -z $(find "$config" -name '.*.??????') ]] || fail "a temporary file was left behind"

# SIGTERM while the question about a busy session is open: the session runs a harness whose
# program sleeps for a duration no other test uses.
rm -f "$arrangement"
printf '%s' '{"harnesses":[{"id":"sleeper","name":"Sleeper","command":"sleep 4418",
  "symbol":"terminal","enabled":true,"builtIn":false}],"startupHarnessIDs":["sleeper"]}' \
  >"$config/driftdeck.preferences.v1"
start_app --show
panel_is_active || fail "the panel did not take the keyboard"
until_true 'pgrep -f "^sleep 4418" >/dev/null' || fail "the harness did not start"
windows_before=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | wc -l)
xdotool key ctrl+shift+q
until_true '(($(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | wc -l) > windows_before))' ||
  fail "quitting with a busy session did not ask"
kill -TERM "$pid"
until_true '! kill -0 $pid 2>/dev/null' 1 || fail "driftdeck ignored SIGTERM while a question was open"
wait "$pid" || fail "driftdeck exited with status $? on SIGTERM"
until_true '! pgrep -f "^sleep 4418" >/dev/null' || fail "the busy program outlived driftdeck"
(($(stored_sessions) == 1)) || fail "the arrangement was not stored"

# The X server dies with a write on the disk's way.
Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$home/display" >/dev/null 2>&1 &
server=$!
pids+=("$server")
until_true '[[ -s $home/display ]]' || fail "a second X server did not start"
DISPLAY=:$(cat "$home/display") start_holding_writes
kill -KILL "$server"
ended_or_waiting || fail "driftdeck neither ended nor waited for its writes when its display died"
release_writes
ended || fail "driftdeck did not end once its writes were stored"
(($(stored_sessions) == 1)) ||
  fail "the lost display lost a pending write: $(cat "$arrangement" 2>/dev/null || echo "none")"
[[ -z $(find "$config" -name '.*.??????') ]] || fail "a temporary file was left behind"
echo "e2e ending: passed"
