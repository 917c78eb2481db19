#!/usr/bin/env bash
# scripts/install puts the assembled bundle, a valid launcher and the icon into a user's home;
# Driftdeck started through that launcher runs from the installed bundle and posts desktop
# notifications (a session whose program ends while the panel is hidden reaches the
# notification server on the session bus); scripts/install --uninstall takes away exactly
# what install added and keeps the user's data.
set -euo pipefail
built=$1
recorder=$2
install_script=$(realpath "$(dirname "$0")/../../scripts/install")
app=$built
source "$(dirname "$0")/common.sh"

[[ $built == */Driftdeck.app/bin/driftdeck ]] || fail "$built is not inside a bundle"
built_bundle=${built%/bin/driftdeck}
grep -q '"CFBundleIdentifier": "app.driftdeck.Driftdeck"' "$built_bundle/Info.json" ||
  fail "Info.json lacks the identifier"
grep -q '"CFBundleShortVersionString": "[0-9]' "$built_bundle/Info.json" ||
  fail "Info.json lacks the version"

# A home whose path needs quoting in the launcher, holding data of the user's own that
# neither install nor uninstall may touch.
export HOME="$home/Jo's \"home\" \$1"
export XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME/driftdeck"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' \
  >"$XDG_DATA_HOME/applications/other.desktop"
printf '%s' '{"startupHarnessIDs":["shell"],"askFolderForNewSession":false}' \
  >"$XDG_CONFIG_HOME/driftdeck/driftdeck.preferences.v1"

# Every file and folder under the test's home with its content's digest; the test's own
# records are left out.
records=$home/.records
mkdir "$records"
snapshot() {
  (cd "$home" && find . -mindepth 1 \( -path ./.records -o -name log -o -name notifications \) \
    -prune -o -printf '%y %p\n' |
    while read -r kind path; do
      if [[ $kind == f ]]; then echo "$path $(sha256sum <"$path" | cut -c1-16)"; else echo "$path/"; fi
    done | LC_ALL=C sort)
}
snapshot >"$records/before-install"

DRIFTDECK_BUNDLE=$built_bundle "$install_script" >"$records/install.out" 2>&1 ||
  fail "install failed: $(cat "$records/install.out")"
snapshot >"$records/after-install"

installed=$HOME/.local/opt/Driftdeck.app
launcher=$XDG_DATA_HOME/applications/$id.desktop
icon=$XDG_DATA_HOME/icons/hicolor/scalable/apps/$id.svg
diff -r "$built_bundle" "$installed" >/dev/null ||
  fail "the installed bundle differs from the built one"
[[ -x $installed/bin/driftdeck ]] || fail "the installed program is not executable"
desktop-file-validate "$launcher" || fail "the launcher does not validate"
grep -qxF "Icon=$id" "$launcher" || fail "the launcher names another icon: $(cat "$launcher")"
cmp -s "$installed/icons/$id.svg" "$icon" || fail "the icon is not in the icon theme"
added=$(comm -13 "$records/before-install" "$records/after-install" | grep -v '/$' |
  sed 's/ [0-9a-f]*$//')
expected_added=$(cd "$home" && {
  find ".${installed#"$home"}" -type f
  echo ".${launcher#"$home"}"
  echo ".${icon#"$home"}"
} | LC_ALL=C sort)
[[ $added == "$expected_added" ]] ||
  fail "install added other files: $(diff <(echo "$added") <(echo "$expected_added"))"
[[ -z $(comm -23 "$records/before-install" "$records/after-install") ]] ||
  fail "install changed or removed files: $(comm -23 "$records/before-install" "$records/after-install")"

"$recorder" >"$home/notifications" 2>&1 &
pids+=("$!")
until_true 'grep -q ready "$home/notifications"' || fail "the notification server did not start"

start_window_manager

# Started the way a menu starts it: through the launcher, whose Exec line GIO parses.
gio launch "$launcher" >"$home/log" 2>&1 || fail "the launcher did not start: $(cat "$home/log")"
until_true owns_name 20 || fail "driftdeck did not claim its application name"
main_loop_answers || fail "driftdeck's main loop does not answer"
pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID "$id" | sed 's/^(uint32 \([0-9]*\),)$/\1/')
pids+=("$pid")
[[ $(readlink "/proc/$pid/exe") == "$installed/bin/driftdeck" ]] ||
  fail "the launcher started $(readlink "/proc/$pid/exe"), not the installed program"

# The launcher's --show brings the panel in.
until_true '[[ -n $(panel_window) ]]' || fail "the launcher's --show did not show the panel"
end_session_while_hidden

until_true 'grep -q "ended | Its program exited (code 3)." "$home/notifications"' 20 ||
  fail "no notification arrived: $(cat "$home/notifications")"
grep -q '^Driftdeck | ' "$home/notifications" ||
  fail "the notification does not name Driftdeck: $(cat "$home/notifications")"
# Servers find the application's name and icon through the launcher the hint names.
hint=$(awk -F ' [|] ' '$2 ~ / ended$/ { print $4; exit }' "$home/notifications")
[[ $hint == "$(basename "$launcher" .desktop)" ]] ||
  fail "the notification names the launcher \"$hint\", not $launcher"

# Not a child of this script: ended by its process id and waited for by polling.
kill -TERM "$pid"
until_true '! kill -0 $pid 2>/dev/null' 10 || fail "driftdeck ignored SIGTERM"
if grep -E 'CRITICAL|WARNING' "$home/log"; then fail "warnings on the log"; fi

snapshot >"$records/before-uninstall"
"$install_script" --uninstall >"$records/install.out" 2>&1 ||
  fail "uninstall failed: $(cat "$records/install.out")"
snapshot >"$records/after-uninstall"
# Uninstalling takes away exactly what install added, folders included, and nothing else.
install_added=$(comm -13 "$records/before-install" "$records/after-install")
removed=$(comm -23 "$records/before-uninstall" "$records/after-uninstall")
[[ $removed == "$install_added" ]] ||
  fail "uninstall did not remove exactly what install added: $(diff <(echo "$removed") <(echo "$install_added"))"
[[ -z $(comm -13 "$records/before-uninstall" "$records/after-uninstall") ]] ||
  fail "uninstall added files: $(comm -13 "$records/before-uninstall" "$records/after-uninstall")"
[[ -f $XDG_DATA_HOME/applications/other.desktop ]] || fail "another application's launcher is gone"
[[ -s $XDG_CONFIG_HOME/driftdeck/driftdeck.preferences.v1 ]] || fail "the settings are gone"
[[ -f $XDG_CONFIG_HOME/driftdeck/driftdeck.arrangement.v1 ]] || fail "the arrangement is gone"

echo "e2e bundle: passed"
