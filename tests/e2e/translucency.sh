#!/usr/bin/env bash
# Driftdeck draws with cairo alone and never loads the GL drivers, yet under a compositing
# window manager its panel still shows what lies behind it.
set -euo pipefail
app=$1
source "$(dirname "$0")/common.sh"

command -v xfwm4 >/dev/null || fail "xfwm4 is not installed (scripts/setup installs it)"
start_window_manager xfwm4 --compositor=on --sm-client-disable

mkdir -p "$home/config/driftdeck"
printf '%s' '{"startupHarnessIDs":["shell"],"panelWidth":700,"askFolderForNewSession":false}' \
  >"$home/config/driftdeck/driftdeck.preferences.v1"

# The colour of the panel's surface over a full-screen backdrop of one colour.
backdrop() {
  display -geometry 1920x1080+0+0 -size 1920x1080 "xc:$1" >/dev/null 2>&1 &
  backdrop_pid=$!
  pids+=("$backdrop_pid")
  until_true "xdotool search --onlyvisible --name 'ImageMagick.*$1' >/dev/null 2>&1" 30 ||
    fail "the $1 backdrop did not map"
}
surface() {
  import -window root "$home/shot.png"
  convert "$home/shot.png" -format '%[pixel:p{300,600}]' info:
}

backdrop red
start_app --show
until_true '[[ -n $(panel_window) ]]' 30 || fail "the panel was not shown"
window=$(panel_window)
xwininfo -id "$window" | grep -q "Depth: 32" || fail "the panel has no window with alpha"
until_true 'pgrep -P "$pid" -x bash >/dev/null' 30 || fail "no shell was started"
if grep -E 'libGLX|libEGL|swrast|libLLVM' "/proc/$pid/maps"; then fail "GL drivers were loaded"; fi

sleep 1 # the slide ends
over_red=$(surface)
kill "$backdrop_pid"
backdrop blue
xdotool windowraise "$window"
sleep 1
over_blue=$(surface)
[[ $over_red != "$over_blue" ]] ||
  fail "the panel looks the same over red and over blue ($over_red): no translucency"

stop_app
echo "e2e translucency: passed"
