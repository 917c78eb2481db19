#!/usr/bin/env bash
# The panel under a window manager, driven like a user: the hot key slides it in at the left
# edge of the screen, a typed command runs in its shell, the hot key slides it out; quitting
# with a busy session asks and Cancel keeps the child; SIGTERM ends everything.
set -euo pipefail
app=$1
source "$(dirname "$0")/common.sh"

start_window_manager

mkdir -p "$home/config/driftdeck"
printf '%s' '{"startupHarnessIDs":["shell"],"panelWidth":700,"askFolderForNewSession":false}' \
  >"$home/config/driftdeck/driftdeck.preferences.v1"

start_app
arrangement=$home/config/driftdeck/driftdeck.arrangement.v1
[[ ! -f $arrangement ]] || fail "an arrangement was written before the first showing"

xdotool mousemove 300 500
xdotool key ctrl+alt+space
until_true '[[ -n $(panel_window) ]]' || fail "the hot key did not show the panel"
window=$(panel_window)
until_true '[[ $(xdotool getwindowgeometry "$window" | grep Position) == *"0,0"* ]]' 5 ||
  fail "the panel is not at the left edge: $(xdotool getwindowgeometry "$window")"
geometry=$(xdotool getwindowgeometry "$window")
[[ $geometry == *"Geometry: 700x1080"* ]] || fail "the panel is not 700 wide and full height: $geometry"
until_true '[[ -f $arrangement ]]' || fail "the first showing wrote no arrangement"

# The shell gets the keyboard.
until_true 'pgrep -P "$pid" -x bash >/dev/null' || fail "no shell was started"
sleep 1
xdotool type --delay 20 "echo typed > $home/typed.txt"
xdotool key Return
until_true '[[ -f $home/typed.txt ]]' || fail "the typed command did not run"

xdotool key ctrl+alt+space
until_true '[[ -z $(panel_window) ]]' || fail "the second press did not hide the panel"

# A busy session: quitting asks, and Cancel (Return, the safe button) keeps it running.
xdotool key ctrl+alt+space
until_true '[[ -n $(panel_window) ]]' || fail "the panel did not come back"
sleep 0.5
# A duration no other test uses: a long command another test left behind must not count.
xdotool type --delay 20 "sleep 4417"
xdotool key Return
until_true 'pgrep -f "^sleep 4417" >/dev/null' || fail "the long command did not start"
windows_before=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | wc -l)
xdotool key ctrl+shift+q
until_true '[[ $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | wc -l) -gt $windows_before ]]' ||
  fail "quitting with a busy session did not ask"
xdotool key Return
until_true '[[ $(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | wc -l) -eq $windows_before ]]' ||
  fail "Return did not close the question"
main_loop_answers && kill -0 "$pid" 2>/dev/null || fail "Cancel did not keep driftdeck running"
pgrep -f "^sleep 4417" >/dev/null || fail "Cancel did not keep the busy program running"

shell=$(pgrep -P "$pid" -x bash | head -n 1)
stop_app
until_true '! pgrep -f "^sleep 4417" >/dev/null && ! kill -0 $shell 2>/dev/null' ||
  fail "children outlived driftdeck"
echo "e2e panel: passed"
