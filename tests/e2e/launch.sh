#!/usr/bin/env bash
# Starts driftdeck with an empty home: it stays up without a window and writes nothing until
# the panel is shown; a second launch's --show reaches the running instance; SIGTERM ends it.
set -euo pipefail
app=$1
source "$(dirname "$0")/common.sh"

start_app
main_loop_answers || fail "driftdeck does not answer on its application name"
[[ -z $(panel_window) ]] || fail "a window was mapped although the panel was never shown"
[[ -z $(find "$home/config" -type f ! -name DriftdeckChecksForUpdates 2>/dev/null) ]] ||
  fail "launching wrote settings"

timeout 20 "$app" --show >>"$home/log" 2>&1 || fail "second launch failed"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the second launch"
until_true '[[ -n $(panel_window) ]]' || fail "the second launch's --show did not show the panel"
until_true '[[ -f $home/config/driftdeck/driftdeck.arrangement.v1 ]]' ||
  fail "the first showing wrote no arrangement"

stop_app

# The panel's symbols were kept when they were first drawn: a later start shows them without
# loading the SVG renderer.
until_true '[[ -n $(find "$XDG_CACHE_HOME/driftdeck/symbols" -name "*.png" 2>/dev/null) ]]' ||
  fail "the panel's symbols were not kept"
start_app --show
until_true '[[ -n $(panel_window) ]]' || fail "the panel did not show on the second start"
! grep -q librsvg "/proc/$pid/maps" || fail "the second start loaded the SVG renderer"
stop_app
echo "e2e launch: passed"
