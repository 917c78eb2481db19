#!/usr/bin/env bash
# A large saved arrangement comes back without freezing the panel: the panel shows at once with
# the selected session started first, answers and hides on the hot key while the others are
# still starting, and in the end every session is back in its saved order with the saved
# selection, written once.
set -euo pipefail
app=$1
source "$(dirname "$0")/common.sh"
export SHELL=/bin/sh # light shells: the test counts them

start_window_manager

# Enough that the restore is still under way once the panel has hidden and the main loop has
# answered (about a quarter of them run by then here): the slides take as long on any machine,
# while a loaded one only starts the sessions later. A restore that holds the loop fails.
count=250
selected=147
mkdir -p "$home/config/driftdeck"
printf '%s' '{"panelWidth":700,"askFolderForNewSession":false}' \
  >"$home/config/driftdeck/driftdeck.preferences.v1"
saved=""
for ((i = 0; i < count; i++)); do
  mkdir -p "$home/folders/d$i"
  saved+="${saved:+,}{\"harness\":\"shell\",\"directory\":\"$home/folders/d$i\"}"
done
# Written back exactly so once restored; stored here with a trailing space to tell them apart.
expected="{\"layout\":\"tabs\",\"shape\":{\"slot\":$selected},\"selectedSlot\":$selected,\"sessions\":[$saved]}"
arrangement=$home/config/driftdeck/driftdeck.arrangement.v1
printf '%s ' "$expected" >"$arrangement"
original=$(cat "$arrangement")
restoring() { [[ $(cat "$arrangement") == "$original" ]] && (($(pgrep -c -P "$pid") < count)); }

DRIFTDECK_MILESTONES=$home/milestones start_app --show
until_true '[[ -n $(panel_window) ]]' || fail "the panel did not show at launch"
xdotool key ctrl+alt+space
until_true '[[ -z $(panel_window) ]]' || fail "the hot key did not hide the panel during the restore"
main_loop_answers || fail "the main loop did not answer during the restore"
restoring || fail "the panel hid and answered only once the restore had ended" \
  "($(pgrep -c -P "$pid") of $count sessions run)"

# The session that was selected started before any other.
first=$(awk '$2 == "shell-running" { sub("pid=", "", $3); print $3; exit }' "$home/milestones")
[[ $(readlink "/proc/$first/cwd") == "$home/folders/d$selected" ]] ||
  fail "the first session started in $(readlink "/proc/$first/cwd"), not d$selected"

until_true '(($(pgrep -c -P "$pid") == count))' 240 ||
  fail "$(pgrep -c -P "$pid") of $count sessions were restored"
until_true '[[ $(cat "$arrangement") == "$expected" ]]' ||
  fail "the arrangement was not written back in its saved order and selection"
folders=$(for c in $(pgrep -P "$pid"); do readlink "/proc/$c/cwd"; done | sort)
[[ $folders == "$(for ((i = 0; i < count; i++)); do echo "$home/folders/d$i"; done | sort)" ]] ||
  fail "the sessions do not run one in each saved folder"

stop_app
