#!/usr/bin/env bash
# A whole update as a user meets it. Version 1.0.0, packaged by scripts/package with the
# test's key and installed by scripts/install into a home of its own, finds 1.0.1 on a local
# HTTPS server at launch. Choosing the update item downloads and verifies it; choosing it
# again installs it: Driftdeck quits, the swap script replaces the bundle, and 1.0.1 runs
# from the same place with nothing staged or backed up left beside it.
set -euo pipefail
program=$1 image_tool=$2 sign_tool=$3 key=$4 release_server=$5 source_dir=$6
app=$program # replaced by the installed bundle's program below
source "$(dirname "$0")/common.sh"
# Everything temporary (transfers, mount points, the server's certificate) stays in the home.
export TMPDIR=$home/tmp
mkdir -p "$TMPDIR"

# The bundle as the build assembles it, around the test's build of the program.
assembled=$home/assembled/Driftdeck.app
mkdir -p "$assembled/bin" "$assembled/icons"
cp "$program" "$assembled/bin/driftdeck"
cp "$image_tool" "$assembled/bin/driftdeck-image"
cp "$source_dir/packaging/$id.svg" "$assembled/icons/"
printf '{\n  "CFBundleIdentifier": "%s",\n  "CFBundleShortVersionString": "0"\n}\n' "$id" \
  >"$assembled/Info.json"

release() { # VERSION OUT
  DRIFTDECK_SIGN_TOOL=$sign_tool "$source_dir/scripts/package" "$1" --key "$key" \
    --bundle "$assembled" --out "$2" --build e2e \
    --url "https://localhost/driftdeck/releases/Driftdeck-$1.dmg" >"$home/package.out" 2>&1 ||
    fail "package $1 failed: $(cat "$home/package.out")"
}

# 1.0.0, installed from its own image as a user would.
release 1.0.0 "$home/release-1.0.0"
mkdir "$home/mounted"
"$image_tool" attach -nobrowse -readonly -noautoopen -mountpoint "$home/mounted" \
  "$home/release-1.0.0/Driftdeck-1.0.0.dmg"
DRIFTDECK_BUNDLE=$home/mounted/Driftdeck.app "$source_dir/scripts/install" >"$home/install.out" 2>&1 ||
  fail "install failed: $(cat "$home/install.out")"
"$image_tool" detach -force "$home/mounted"
bundle=$HOME/.local/opt/Driftdeck.app
app=$bundle/bin/driftdeck
grep -q '"CFBundleShortVersionString": "1.0.0"' "$bundle/Info.json" || fail "1.0.0 is not installed"

# 1.0.1 on the update host, which for this program is the test's server.
site=$home/site
release 1.0.1 "$site/driftdeck/releases"
mkdir -p "$site/driftdeck/latest"
mv "$site/driftdeck/releases/release.json" "$site/driftdeck/latest/release.json"
coproc server { exec "$release_server" "$site"; }
pids+=("$server_PID")
read -r port certificate <&"${server[0]}" || fail "the release server did not start"
export DRIFTDECK_TEST_CA_FILE=$certificate
export DRIFTDECK_TEST_CONNECT_TO=localhost:443:127.0.0.1:$port
printf true >"$XDG_CONFIG_HOME/driftdeck/DriftdeckChecksForUpdates"

# The update item, through the status item's exported menu.
menu_call() {
  gdbus call --session --dest "$id" --object-path /org/ayatana/NotificationItem/driftdeck/Menu \
    --method "com.canonical.dbusmenu.$1" "${@:2}"
}
item_titled() { # the menu id of the item whose title starts with $1
  menu_call GetLayout 0 'int32 -1' '@as []' 2>/dev/null |
    grep -oP "\(\K[0-9]+(?=, \{[^}]*'label': <'\Q$1\E)" | head -n 1
}
choose() {
  local item title=$1
  until_true '[[ -n $(item_titled "$title") ]]' 30 ||
    fail "no menu item \"$title…\": $(menu_call GetLayout 0 'int32 -1' '@as []')"
  item=$(item_titled "$title")
  menu_call Event "$item" clicked '<0>' 0 >/dev/null
}

start_window_manager
start_app
old=$pid
choose "Update to Driftdeck 1.0.1 ("
choose "Install Driftdeck 1.0.1 and restart"

until_true '! kill -0 $old 2>/dev/null' 30 || fail "Driftdeck did not quit to install"
wait "$old" || fail "Driftdeck exited with status $? to install"
new_running() { pgrep -xf "$app" | grep -vx "$old" | head -n 1; }
until_true '[[ -n $(new_running) ]]' 30 || fail "no new Driftdeck started"
new=$(new_running)
pids+=("$new")
until_true 'owns_name' 20 || fail "the new Driftdeck did not claim its name"

grep -q '"CFBundleShortVersionString": "1.0.1"' "$bundle/Info.json" ||
  fail "the installed bundle is not 1.0.1: $(cat "$bundle/Info.json")"
[[ $(readlink "/proc/$new/exe") == "$app" ]] || fail "the new process runs $(readlink "/proc/$new/exe")"
leftovers=$(find "$HOME/.local/opt" -mindepth 1 -maxdepth 1 ! -name Driftdeck.app)
[[ -z $leftovers ]] || fail "left beside the bundle: $leftovers"
[[ -f $HOME/Downloads/Driftdeck-1.0.1.dmg || -f $TMPDIR/Driftdeck-1.0.1.dmg ]] ||
  fail "the verified image is not kept for installing by hand"
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'driftdeck-update-*' -o -name 'driftdeck-download-*')
[[ -z $left ]] || fail "left in the temporary folder: $left"
zombies=$(ps -eo pid=,ppid=,stat=,args= |
  awk -v us=$$ -v new="$new" '$3 ~ /^Z/ && ($2 == us || $2 == new || $4 ~ /driftdeck/)')
[[ -z $zombies ]] || fail "zombies: $zombies"

if grep -E 'CRITICAL|WARNING' "$home/log"; then fail "warnings on the log"; fi
# Started by the swap script, the new Driftdeck is no child of ours to wait for.
kill -TERM "$new"
until_true '! kill -0 $new 2>/dev/null' 10 || fail "the new Driftdeck ignored SIGTERM"
kill -TERM "$server_PID"
wait "$server_PID" || fail "the release server ended with status $?"
echo "e2e update: passed"
