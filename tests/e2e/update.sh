#!/usr/bin/env bash
# Whole updates as a user meets them. Version 1.0.0, packaged by scripts/package with the
# test's key and installed by scripts/install into a home of its own, removes at its first
# start what an interrupted update left, then meets three releases on a local HTTPS server:
#   1.0.1  its program cannot be executed: refused while staging, 1.0.0 runs on;
#   1.0.2  its program passes the installer's check but ends at once: swapped in, swapped back,
#          and 1.0.0 comes back and runs;
#   1.0.3  a good one: Driftdeck quits, the swap script replaces the bundle, and 1.0.3 runs
#          from the same place with nothing staged or backed up left beside it.
set -euo pipefail
program=$1 image_tool=$2 sign_tool=$3 key=$4 release_server=$5 source_dir=$6
app=$program # replaced by the installed bundle's program below
source "$(dirname "$0")/common.sh"
# Everything temporary (transfers, mount points, the server's certificate) stays in the home.
export TMPDIR=$home/tmp
mkdir -p "$TMPDIR"
# The system log of the swap script, which runs with the application's environment.
mkdir -p "$home/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$home/syslog" >"$home/bin/logger"
chmod +x "$home/bin/logger"
export PATH=$home/bin:$PATH

# The bundle as the build assembles it, around the test's build of the program.
assembled=$home/assembled/Driftdeck.app
mkdir -p "$assembled/bin" "$assembled/icons"
cp "$program" "$assembled/bin/driftdeck"
cp "$image_tool" "$assembled/bin/driftdeck-image"
cp "$source_dir/packaging/$id.svg" "$assembled/icons/"
printf '{\n  "CFBundleIdentifier": "%s",\n  "CFBundleShortVersionString": "0"\n}\n' "$id" \
  >"$assembled/Info.json"

# The assembled bundle with another program in it.
assembled_with() { # NAME PROGRAM-TEXT: prints the bundle's path
  local bundle=$home/$1/Driftdeck.app
  mkdir -p "$(dirname "$bundle")"
  cp -a "$assembled" "$bundle"
  printf '%s' "$2" >"$bundle/bin/driftdeck"
  echo "$bundle"
}

release() { # VERSION OUT [BUNDLE]
  DRIFTDECK_SIGN_TOOL=$sign_tool "$source_dir/scripts/package" "$1" --key "$key" \
    --bundle "${3:-$assembled}" --out "$2" --build e2e \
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
installed_version() { sed -n 's/.*"CFBundleShortVersionString": "\(.*\)".*/\1/p' "$bundle/Info.json"; }
[[ $(installed_version) == 1.0.0 ]] || fail "1.0.0 is not installed"

# The update host, which for this program is the test's server.
site=$home/site
mkdir -p "$site/driftdeck/latest"
publish() { # VERSION [BUNDLE]
  release "$1" "$site/driftdeck/releases" "${2:-}"
  mv "$site/driftdeck/releases/release.json" "$site/driftdeck/latest/release.json"
}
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

# Driftdeck processes of this test that are not $1: started by the swap script, they are no
# children of ours to wait for.
other_running() { pgrep -xf "$app" | grep -vx "$1" | head -n 1; }
# Waits for Driftdeck $1 to quit for the swap and for the program the swap starts; sets $pid.
restarted_after() {
  until_true "! kill -0 $1 2>/dev/null" 30 || fail "Driftdeck did not quit to install"
  wait "$1" || fail "Driftdeck exited with status $? to install"
  until_true "[[ -n \$(other_running $1) ]]" 30 || fail "no Driftdeck started after the swap"
  pid=$(other_running "$1")
  pids+=("$pid")
  until_true 'owns_name' 20 || fail "the restarted Driftdeck did not claim its name"
  [[ $(readlink "/proc/$pid/exe") == "$app" ]] || fail "Driftdeck runs $(readlink "/proc/$pid/exe")"
}
# Nothing beside the bundle but the bundle.
only_the_bundle() { [[ -z $(find "$HOME/.local/opt" -mindepth 1 -maxdepth 1 ! -name Driftdeck.app) ]]; }
stop_restarted() {
  kill -TERM "$pid"
  until_true '! kill -0 $pid 2>/dev/null' 10 || fail "Driftdeck ignored SIGTERM"
}

# What a killed download, staging and swap leave; the first start removes it all.
printf 'part of an image' >"$TMPDIR/driftdeck-download-Ab12Cd"
mount_point=$TMPDIR/driftdeck-update-0b6f3c1e-9d2a-4e8b-a1f0-3c5d7e9b2a41
mkdir -p "$mount_point"
cp -a "$bundle" "$mount_point/"
chmod 555 "$mount_point"
cp -a "$bundle" "$HOME/.local/opt/.Driftdeck.app.update"
cp -a "$bundle" "$HOME/.local/opt/.Driftdeck.app.old"

start_window_manager
publish 1.0.1 "$(assembled_with cannot-run $'#!/no/such/interpreter\n')"
start_app
until_true '[[ ! -e $TMPDIR/driftdeck-download-Ab12Cd && ! -e $mount_point ]] && only_the_bundle' 20 ||
  fail "left from an interrupted update: $(ls -A "$TMPDIR" "$HOME/.local/opt")"

# 1.0.1 cannot run here: refused before anything is swapped, and 1.0.0 runs on.
choose "Update to Driftdeck 1.0.1 ("
choose "Install Driftdeck 1.0.1 and restart"
until_true 'grep -q "installing the update failed" "$home/log"' 30 || fail "no word of the refusal"
grep -q 'Driftdeck: installing the update failed: the app in the disk image does not start: No such file or directory' "$home/log" ||
  fail "the refusal does not say why: $(grep 'installing the update' "$home/log")"
until_true '[[ -n $(item_titled "Install Driftdeck 1.0.1 and restart") ]]' 10 ||
  fail "the install is not offered again"
kill -0 "$pid" || fail "Driftdeck quit"
[[ $(installed_version) == 1.0.0 ]] || fail "1.0.0 was replaced"
only_the_bundle || fail "left beside the bundle: $(ls -A "$HOME/.local/opt")"
stop_app

# 1.0.2 passes the check but does not start: 1.0.0 comes back.
publish 1.0.2 "$(assembled_with ends-at-once $'#!/bin/sh\n[ "$1" = --check-install ] && exit 0\nexit 1\n')"
rm -f "$XDG_CONFIG_HOME/driftdeck/DriftdeckLastUpdateCheck" # so that the next start checks at once
start_app
choose "Update to Driftdeck 1.0.2 ("
choose "Install Driftdeck 1.0.2 and restart"
restarted_after "$pid"
[[ $(installed_version) == 1.0.0 ]] || fail "the installed bundle is $(installed_version), not 1.0.0"
grep -qx -- '-t driftdeck Driftdeck: update rolled back: the new version did not start' "$home/syslog" ||
  fail "the roll-back is not logged: $(cat "$home/syslog" 2>/dev/null)"
until_true 'only_the_bundle' 10 || fail "left beside the bundle: $(ls -A "$HOME/.local/opt")"
stop_restarted

# 1.0.3 is good: it replaces 1.0.0.
publish 1.0.3
rm -f "$XDG_CONFIG_HOME/driftdeck/DriftdeckLastUpdateCheck"
start_app
choose "Update to Driftdeck 1.0.3 ("
choose "Install Driftdeck 1.0.3 and restart"
old=$pid
restarted_after "$old"
new=$pid
[[ $(installed_version) == 1.0.3 ]] || fail "the installed bundle is $(installed_version), not 1.0.3"
until_true 'only_the_bundle' 10 || fail "left beside the bundle: $(ls -A "$HOME/.local/opt")"
[[ -f $HOME/Downloads/Driftdeck-1.0.3.dmg || -f $TMPDIR/Driftdeck-1.0.3.dmg ]] ||
  fail "the verified image is not kept for installing by hand"
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'driftdeck-update-*' -o -name 'driftdeck-download-*')
[[ -z $left ]] || fail "left in the temporary folder: $left"
# Only this test's processes: other programs on the machine may have zombies of their own.
zombies() {
  ps -eo pid=,ppid=,stat=,args= | awk -v us=$$ -v new="$new" '$3 ~ /^Z/ && ($2 == us || $2 == new)'
}
until_true '[[ -z $(zombies) ]]' 10 || fail "zombies: $(zombies)"

if grep -E 'CRITICAL|WARNING' "$home/log"; then fail "warnings on the log"; fi
stop_restarted
kill -TERM "$server_PID"
wait "$server_PID" || fail "the release server ended with status $?"
echo "e2e update: passed"
