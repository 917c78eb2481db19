#!/usr/bin/env bash
# Runs a program on an X server of its own with two real outputs side by side, each 1920x1080:
# the left one primary at 0,0, the right one at 1920,0. Xvfb has a single output, and GDK takes
# its monitors from RandR outputs only, so this is Xorg with the dummy video driver, whose
# outputs xrandr can switch on. Listing a test program's tests needs no server.
set -euo pipefail

if [[ " $* " == *" --gtest_list_tests "* ]]; then
  exec "$@"
fi

command -v Xorg >/dev/null || { echo "on-two-monitors: Xorg is not installed" >&2; exit 1; }
command -v xrandr >/dev/null || { echo "on-two-monitors: xrandr is not installed" >&2; exit 1; }

dir=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

cat >"$dir/xorg.conf" <<'EOF'
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
EOF

# The server writes the display number it chose to the descriptor given with -displayfd.
exec 3>"$dir/display"
Xorg -config "$dir/xorg.conf" -configdir "$dir/none" -displayfd 3 -noreset -nolisten tcp \
  -novtswitch -sharevts -logfile "$dir/xorg.log" >"$dir/xorg.out" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 200); do
  [[ -s $dir/display ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -s $dir/display ]]; then
  echo "on-two-monitors: Xorg did not start" >&2
  cat "$dir/xorg.out" "$dir/xorg.log" >&2 2>/dev/null || true
  exit 1
fi
export DISPLAY=:$(head -n 1 "$dir/display")

xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
xrandr --addmode DUMMY1 1920x1080
xrandr --output DUMMY1 --mode 1920x1080 --pos 1920x0
if [[ $(xrandr --listmonitors | head -n 1) != "Monitors: 2" ]]; then
  echo "on-two-monitors: the second output did not come up" >&2
  xrandr --listmonitors >&2
  exit 1
fi

"$@"
