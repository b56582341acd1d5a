#!/usr/bin/env bash
# Runs a command inside a private headless desktop: Xvfb, openbox, a tray,
# PulseAudio with a null sink whose monitor is the default input, a D-Bus session
# with an unlocked Secret Service keyring and the accessibility bus.
# Everything it starts is private to this run (own HOME, XDG folders, display)
# and ended by PID when the command finishes.
#   run-in-desktop.sh COMMAND [ARGS...]
# Inside, WT_SINK names the null sink and WT_SOURCE its monitor. WT_SCREEN_SIZE (WIDTHxHEIGHT)
# sets the screen, 1280x800 without it.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

fail() {
  echo "run-in-desktop.sh: $*" >&2
  exit 1
}

# Every tool the desktop needs; scripts/setup installs them all.
for tool in Xvfb xdpyinfo openbox trayer pulseaudio pactl dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || fail "'$tool' is missing (run scripts/setup)"
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "$launcher is missing (run scripts/setup: at-spi2-core)"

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

# The server picks a free display itself (-displayfd) and names it once it accepts
# connections. A number chosen by looking for lock files is not enough: a server in
# another mount namespace (a chroot, a container) holds the same abstract socket
# unseen, and the tests would talk to that server and break when it goes.
Xvfb -displayfd 3 -screen 0 "${WT_SCREEN_SIZE:-1280x800}x24" -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
pids+=($!)
display_named() { grep -qE '^[0-9]+$' "$root/display"; }
wait_for 10 display_named || { cat "$root/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(cat "$root/display")"
wait_for 10 xdpyinfo || { cat "$root/xvfb.log" >&2; fail "Xvfb does not answer on $DISPLAY"; }

openbox >"$root/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
       --SetDockType true --transparent false >"$root/trayer.log" 2>&1 &
pids+=($!)
# The tray's panel is mapped once it runs; a program started earlier would find no tray.
tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
wait_for 20 tray_up || { cat "$root/trayer.log" >&2; fail "the tray did not start"; }

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  -L "module-native-protocol-unix" -L "module-always-sink" >"$root/pulse.log" 2>&1 &
pids+=($!)
wait_for 20 pactl info || { cat "$root/pulse.log" >&2; fail "PulseAudio did not start"; }
export WT_SINK=test_sink WT_SOURCE=test_sink.monitor
pactl load-module module-null-sink sink_name=$WT_SINK rate=16000 channels=1 norewinds=1 >/dev/null ||
  fail "the null sink $WT_SINK could not be loaded"
pactl set-default-sink $WT_SINK || fail "$WT_SINK could not become the default sink"
pactl set-default-source $WT_SOURCE || fail "$WT_SOURCE could not become the default source"
[ "$(pactl get-default-source 2>/dev/null)" = "$WT_SOURCE" ] || fail "the default source is not $WT_SOURCE"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Inside the private session bus: the keyring, then the accessibility bus, each
# checked before the command runs, so a desktop that is not all there says so.
inner=$(cat <<'INNER'
fail() { echo "run-in-desktop.sh: $*" >&2; exit 1; }
# Waits until NAME is on the session bus; asking it earlier would start a second instance by activation.
owned() {
  local i
  for i in $(seq 50); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true && return 0
    sleep 0.1
  done
  return 1
}
a11y() {  # a11y METHOD ARGS...: a call to the accessibility bus launcher
  dbus-send --session --print-reply=literal --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus "$@"
}
printf %s test-pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
  fail "gnome-keyring-daemon could not unlock the keyring"
owned org.freedesktop.secrets || fail "the Secret Service did not start"
locked=$(dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
  string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null)
case "$locked" in *"boolean false"*) ;; *) fail "the keyring is not unlocked (Locked: ${locked:-no answer})" ;; esac

"$WT_LAUNCHER" --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
trap 'kill $launcher_pid 2>/dev/null; pkill -P $$ 2>/dev/null' EXIT
owned org.a11y.Bus && a11y org.a11y.Bus.GetAddress >/dev/null 2>&1 || fail "the accessibility bus did not start"
a11y org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
  fail "the accessibility bus could not be enabled"
enabled=$(a11y org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled 2>/dev/null)
case "$enabled" in *"boolean true"*) ;; *) fail "the accessibility bus is not enabled (IsEnabled: ${enabled:-no answer})" ;; esac

"$@"
INNER
)
WT_LAUNCHER="$launcher" dbus-run-session -- bash -c "$inner" inner "$@"
rc=$?
exit $rc
