#!/usr/bin/env bash
# Driftdeck started from its assembled bundle posts desktop notifications: a session whose
# program ends while the panel is hidden reaches the notification server on the session bus.
set -euo pipefail
app=$1
recorder=$2
source "$(dirname "$0")/common.sh"

[[ $app == */Driftdeck.app/bin/driftdeck ]] || fail "$app is not inside a bundle"
bundle=${app%/bin/driftdeck}
grep -q '"CFBundleIdentifier": "app.driftdeck.Driftdeck"' "$bundle/Info.json" ||
  fail "Info.json lacks the identifier"
grep -q '"CFBundleShortVersionString": "[0-9]' "$bundle/Info.json" ||
  fail "Info.json lacks the version"

"$recorder" >"$home/notifications" 2>&1 &
pids+=("$!")
until_true 'grep -q ready "$home/notifications"' || fail "the notification server did not start"

start_window_manager
mkdir -p "$home/config/driftdeck"
printf '%s' '{"startupHarnessIDs":["shell"],"askFolderForNewSession":false}' \
  >"$home/config/driftdeck/driftdeck.preferences.v1"
start_app

xdotool key ctrl+alt+space
until_true '[[ -n $(panel_window) ]]' || fail "the hot key did not show the panel"
until_true 'pgrep -P "$pid" -x bash >/dev/null' || fail "no shell was started"
sleep 1
xdotool type --delay 20 "sleep 2; exit 3"
xdotool key Return
xdotool key ctrl+alt+space
until_true '[[ -z $(panel_window) ]]' || fail "the panel did not hide"

until_true 'grep -q "ended | Its program exited (code 3)." "$home/notifications"' 20 ||
  fail "no notification arrived: $(cat "$home/notifications")"
grep -q '^Driftdeck | ' "$home/notifications" ||
  fail "the notification does not name Driftdeck: $(cat "$home/notifications")"

stop_app
echo "e2e bundle: passed"
