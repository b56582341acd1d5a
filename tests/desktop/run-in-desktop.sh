#!/usr/bin/env bash
# Runs a command inside a private headless desktop: Xvfb, openbox, a tray,
# PulseAudio with a null sink whose monitor is the default input, a D-Bus session
# with an unlocked Secret Service keyring and the accessibility bus.
# Everything it starts is private to this run (own HOME, XDG folders, display)
# and ended by PID when the command finishes.
#   run-in-desktop.sh COMMAND [ARGS...]
# Inside, WT_SINK names the null sink and WT_SOURCE its monitor.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

root=$(mktemp -d /tmp/wt-desktop.XXXXXX)
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" XDG_CONFIG_HOME="$root/home/.config" \
       XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PULSE_SINK PULSE_SOURCE

pids=()
cleanup() {
  pactl exit >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT INT TERM

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  local i
  for ((i = 0; i < limit * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A free display number: no socket or lock file for it.
display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
export DISPLAY="$display"

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 xdpyinfo || { echo "Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; }

openbox >"$root/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
       --SetDockType true --transparent false >"$root/trayer.log" 2>&1 &
pids+=($!)

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  -L "module-native-protocol-unix" -L "module-always-sink" >"$root/pulse.log" 2>&1 &
pids+=($!)
wait_for 10 pactl info || { echo "PulseAudio did not start" >&2; cat "$root/pulse.log" >&2; exit 1; }
export WT_SINK=test_sink WT_SOURCE=test_sink.monitor
pactl load-module module-null-sink sink_name=$WT_SINK rate=16000 channels=1 norewinds=1 >/dev/null
pactl set-default-sink $WT_SINK
pactl set-default-source $WT_SOURCE

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
inner=$(cat <<'INNER'
printf %s test-pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
for i in $(seq 50); do busctl --user status org.a11y.Bus >/dev/null 2>&1 && break; sleep 0.1; done
busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true >/dev/null 2>&1
"$@"
rc=$?
kill %1 2>/dev/null
pkill -P $$ 2>/dev/null
exit $rc
INNER
)
dbus-run-session -- bash -c "$inner" inner "$@"
rc=$?
exit $rc
