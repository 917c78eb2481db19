#!/usr/bin/env bash
# The settings window of the built program under a window manager: a second launch's
# --settings opens it in front of the shown panel with the keyboard, closing it only hides it,
# and the next --settings brings the same window back.
set -euo pipefail
app=$1
source "$(dirname "$0")/common.sh"

start_window_manager

mkdir -p "$home/config/driftdeck"
prefs=$home/config/driftdeck/driftdeck.preferences.v1
printf '%s' '{"startupHarnessIDs":["shell"],"panelWidth":700,"askFolderForNewSession":false}' \
  >"$prefs"

settings_windows() { xdotool search --all --pid "$pid" --onlyvisible --name '^Driftdeck Settings$' 2>/dev/null || true; }
active_name() { xdotool getactivewindow getwindowname 2>/dev/null || true; }

start_app --show
until_true '[[ -n $(panel_window) ]]' || fail "--show did not show the panel"
until_true 'pgrep -P "$pid" -x bash >/dev/null' || fail "no shell was started"
until_true '[[ $(active_name) == Driftdeck ]]' || fail "the panel did not get the keyboard"

timeout 20 "$app" --settings >>"$home/log" 2>&1 || fail "second launch failed"
until_true '[[ -n $(settings_windows) ]]' || fail "--settings opened no settings window"
until_true '[[ $(active_name) == "Driftdeck Settings" ]]' ||
  fail "the settings window did not get the keyboard: $(active_name)"
window=$(settings_windows)

# Closing it (openbox closes the active window on Alt+F4) only hides it; the next --settings
# brings the same window back.
xdotool key alt+F4
until_true '[[ -z $(settings_windows) ]]' || fail "Alt+F4 did not close the settings window"
kill -0 "$pid" 2>/dev/null || fail "closing the settings window ended driftdeck"
timeout 20 "$app" --settings >>"$home/log" 2>&1 || fail "second launch failed"
until_true '[[ -n $(settings_windows) ]]' || fail "--settings did not bring the window back"
[[ $(settings_windows | wc -l) == 1 ]] || fail "more than one settings window: $(settings_windows | xargs)"
[[ $(settings_windows) == "$window" ]] || fail "a new window instead of the same one"

stop_app
echo "e2e settings: passed"
