#!/usr/bin/env bash
# The status item with a tray host, first an XEmbed tray (trayer), then a StatusNotifier host
# on the session bus: Driftdeck's icon reaches the host without a GTK or GLib warning, and a
# session that ends while the panel is hidden shows there as the drawn badge, never as a
# broken image.
set -euo pipefail
app=$1
recorder=$2
source "$(dirname "$0")/common.sh"
command -v trayer >/dev/null || fail "trayer is not installed (scripts/setup installs it)"

start_window_manager
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
trayer=$!
pids+=("$trayer")
# grep reads the whole tree: quitting at the first match would end xwininfo with SIGPIPE, and
# pipefail would count that try as failed.
until_true 'xwininfo -root -tree | grep -F "(\"panel\" \"trayer\")" >/dev/null' ||
  fail "trayer did not start"

printf '%s' '{"startupHarnessIDs":["shell"],"askFolderForNewSession":false}' \
  >"$home/config/driftdeck/driftdeck.preferences.v1"
start_app

# The tray icon: our window inside the tray's panel.
tray_icon() {
  xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { inside = 1; next }
    inside && !found && /\("driftdeck" "[Dd]riftdeck"\)/ { print $1; found = 1 }'
}
until_true '[[ -n $(tray_icon) ]]' || fail "the status item did not dock in the tray"
icon=$(tray_icon)
# The docked icon is a visible window of the app too: the panel is any other.
panel_window() {
  xdotool search --pid "$pid" --onlyvisible 2>/dev/null | grep -vx "$((icon))" | head -n 1 || true
}
[[ -z $(panel_window) ]] || fail "a window was mapped although the panel was never shown"

# The number of the icon's pixels in the badge's orange (#FF9500, give or take).
orange_pixels() {
  import -window "$icon" "$home/icon.png" 2>/dev/null || { echo 0; return; }
  convert "$home/icon.png" -fuzz 12% -fill black +opaque '#FF9500' -fill white -opaque '#FF9500' \
    -format '%[fx:round(mean*w*h)]' info:
}
[[ $(orange_pixels) -lt 10 ]] || fail "the icon shows a badge before anything happened"

xdotool key ctrl+alt+space
until_true '[[ -n $(panel_window) ]]' || fail "the hot key did not show the panel"
end_session_while_hidden

until_true '[[ $(orange_pixels) -ge 40 ]]' 20 ||
  fail "the tray icon shows no badge: $(orange_pixels) orange pixels"
stop_app
kill "$trayer"

# With a StatusNotifier host the indicator registers there; the host loads each badge file it
# is pointed at.
"$recorder" >"$home/tray" 2>&1 &
pids+=("$!")
until_true 'grep -q ready "$home/tray"' || fail "the tray host did not start"
start_app
until_true 'grep -q "^icon utilities-terminal theme$" "$home/tray"' 20 ||
  fail "the status item did not register with the host: $(cat "$home/tray")"
icon=0 # no tray window now
xdotool key ctrl+alt+space
until_true '[[ -n $(panel_window) ]]' || fail "the hot key did not show the panel"
end_session_while_hidden
until_true 'grep -q "^icon driftdeck-badge-[0-9a-f]* loaded badge$" "$home/tray"' 20 ||
  fail "the host saw no badge: $(cat "$home/tray")"
! grep -E "missing|loaded$" "$home/tray" || fail "the host was pointed at a missing or wrong file"
stop_app
echo "e2e tray: passed"
