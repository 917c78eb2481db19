#!/usr/bin/env bash
# Starts driftdeck with an empty home: it must stay up without a window, write nothing,
# hand a second launch's command line to the running instance, and end cleanly on SIGTERM.
set -euo pipefail
app=$1
id=app.driftdeck.Driftdeck

home=$(mktemp -d)
trap 'kill -9 "${pid:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data

fail() { echo "FAIL: $*"; [[ -f $home/log ]] && cat "$home/log"; exit 1; }

owns_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$id" 2>/dev/null | grep -q true
}

"$app" >"$home/log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  owns_name && break
  kill -0 "$pid" 2>/dev/null || fail "driftdeck exited during start-up"
  sleep 0.1
done
owns_name || fail "driftdeck did not claim its application name"

# A second launch passes its arguments to the first and returns.
timeout 20 "$app" --show --settings >>"$home/log" 2>&1 || fail "second launch failed"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the second launch"

if xdotool search --pid "$pid" --onlyvisible 2>/dev/null | grep -q .; then
  fail "a window was mapped although the panel was never shown"
fi
[[ -z $(find "$home/config" -type f 2>/dev/null) ]] || fail "launching wrote settings"

kill -TERM "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "driftdeck ignored SIGTERM"
wait "$pid" || fail "driftdeck exited with status $? on SIGTERM"
if grep -E 'CRITICAL|WARNING' "$home/log"; then fail "warnings on the log"; fi
echo "e2e launch: passed"
