#!/usr/bin/env bash
# The program without a network: run in a network namespace that has only loopback, inside
# the private desktop of run-in-desktop.sh (as root, for unshare):
#   tests/desktop/run-in-desktop.sh tests/desktop/offline-e2e.sh build/ci/wispertail \
#       build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button build/ci/tests/wt_atspi_tree
# 1. A first start whose service address does not resolve: the wizard says the address cannot
#    be found, never that the network is connected; Retry Connection looks again and says when.
# 2. The service on loopback refusing: the wizard says it does not answer, without calling an
#    unknown network connected.
# 3. A signed-in user's Verify Token with the address not found says so, not "Server may be down".
# 4. A dictation the service does not answer: the overlay says so in a few words, which go by themselves.
# Every check waits for its condition; nothing relies on a fixed pause.
set -u
if [ "${WT_OFFLINE_INSIDE:-}" != 1 ]; then
  command -v unshare >/dev/null && command -v ip >/dev/null || { echo "offline-e2e: needs unshare and ip" >&2; exit 1; }
  exec unshare -n env WT_OFFLINE_INSIDE=1 bash "$0" "$@"
fi
ip link set lo up || { echo "offline-e2e: loopback could not be brought up" >&2; exit 1; }
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3"); tree=$(realpath "$4")
work=$(mktemp -d /tmp/wt-offline.XXXXXX)
token="wt-offline-token-0123456789abcdef-$$"
pids=()
program_pid=""
log=""
fail() {
  echo "offline-e2e: FAIL: $*" >&2
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/offline-failure.png" 2>/dev/null
  for f in "$work"/program*.log; do echo "--- $f (tail)" >&2; tail -n 40 "$f" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && cp "$work"/program*.log "$WT_E2E_KEEP_DIR"/ 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  local i
  for ((i = 0; i < limit * 10; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
log_has() { grep -qF -- "$1" "$log"; }
settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"
click() {  # click TEXT: the showing button of that text, at its centre, looked for up to 20 s
  local rect i
  for ((i = 0; i < 200; i++)); do
    if rect=$("$button" rect "$1" 2>/dev/null); then
      read -r x y w h <<<"$rect"
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on '$1'"
      return 0
    fi
    sleep 0.1
  done
  fail "no button '$1'"
}
# What a window of ours shows, over the accessibility bus.
window_says() { "$tree" window "$1" 2>/dev/null | grep -qF -- "$2"; }
checked_at() { "$tree" window "Welcome to Wispertail" 2>/dev/null | grep -o 'Checked at .*' | head -n 1; }

start_program() {  # start_program NAME EXTRA-JSON-MEMBERS
  rm -rf "$XDG_CONFIG_HOME/Wispertail" "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{$2},"large":[]}
JSON
  log="$work/program-$1.log"
  "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}
gate_says() { window_says "Welcome to Wispertail" "$1"; }

"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start on loopback"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")
getent hosts wispertail-service.invalid >/dev/null && fail "a .invalid name resolves here"
refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

# ===== 1. the address cannot be found
nowhere="https://wispertail-service.invalid"
start_program nowhere "\"service_base_url\":{\"text\":\"$nowhere\"},\"health_check_base_url\":{\"text\":\"$nowhere\"}"
wait_for 40 gate_says "Wispertail Service Cannot Be Found" || fail "the first start did not say the address cannot be found"
gate_says "cannot be found: this computer has no network, or no name service (DNS) answers" ||
  fail "the first start did not say why"
gate_says "Your network is connected" && fail "the first start called the network connected"
wait_for 10 checked_at || fail "the screen does not say when it checked"
first=$(checked_at)
# Retry looks again: a new time once its check is done, the same failure told.
retried() { local now; now=$(checked_at) && [ -n "$now" ] && [ "$now" != "$first" ]; }
tries=0
until retried; do
  tries=$((tries + 1)); [ "$tries" -le 5 ] || fail "Retry Connection did not look again (still '$first')"
  click "Retry Connection"
  wait_for 10 retried
done
gate_says "Wispertail Service Cannot Be Found" || fail "after Retry the screen no longer says what it found"
stop_program

# ===== 2. nothing answers on loopback; the network's state is not known here
start_program refused "\"service_base_url\":{\"text\":\"http://127.0.0.1:$refused\"},\"health_check_base_url\":{\"text\":\"http://127.0.0.1:$refused\"}"
wait_for 40 gate_says "Wispertail Service Not Answering" || fail "the first start did not say the service does not answer"
gate_says "does not answer. Please check your connection, or try again shortly" || fail "no advice"
gate_says "Your network is connected" && fail "an unknown network was called connected"
stop_program

# ===== 3. Verify Token with the address not found
start_program verify "\"service_base_url\":{\"text\":\"$nowhere\"},\"health_check_base_url\":{\"text\":\"$health\"},
 \"APIToken\":{\"text\":\"$token\"},\"HasLaunchedBefore\":{\"bool\":true},\"onboardingCompleted\":{\"bool\":true},
 \"HotkeyMigrationVersion\":{\"int\":2},\"pending_settings_tab\":{\"text\":\"Account\"}"
wait_for 40 window_says "Wispertail Settings" "Verify Token" || fail "no Account pane"
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
click "Verify Token"
said() { window_says "Wispertail Settings" "The server's address cannot be found. Check your network"; }
wait_for 30 said || fail "Verify Token did not say the address cannot be found"
window_says "Wispertail Settings" "Server may be down" && fail "Verify Token said the server may be down"
stop_program

# ===== 4. a dictation the service does not answer: the overlay's few words, whole, then gone
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"
espeak-ng -w "$work/clip.wav" "Please write down the meeting notes for tomorrow morning" || fail "espeak-ng"
start_program dictation "\"service_base_url\":{\"text\":\"http://127.0.0.1:$refused\"},\"health_check_base_url\":{\"text\":\"$health\"},
 \"APIToken\":{\"text\":\"$token\"},\"HasLaunchedBefore\":{\"bool\":true},\"onboardingCompleted\":{\"bool\":true},
 \"HotkeyMigrationVersion\":{\"int\":2},\"transcription_mode_key\":{\"text\":\"function\"}"
wait_for 40 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
wait_for 40 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
overlay_up() {  # the classic overlay: a small mapped window of the program near the top of the screen
  local w info width
  for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    width=$(awk '/Width:/{print $2}' <<<"$info")
    [ "$width" -ge 60 ] && [ "$width" -le 200 ] && grep -q 'Map State: IsViewable' <<<"$info" && return 0
  done
  return 1
}
xdotool keydown 105
wait_for 10 log_has "Step 5: Muted, Waveform Shown & Recording Started" || fail "the recording did not start"
paplay --device=mic "$work/clip.wav" || fail "paplay"
xdotool keyup 105
wait_for 40 log_has "❌ AudioRecorder: transcription failed - Network Error: Transcription server is currently unavailable" ||
  fail "the failed transcription was not told in full"
wait_for 5 overlay_up || fail "no overlay after the failure"
[ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/offline-overlay-error.png"
# It goes by itself after a few seconds (well inside 15 s), with nothing pressed.
overlay_gone() { ! overlay_up; }
wait_for 15 overlay_gone || fail "the overlay's error was still up 15 s later"
stop_program
echo "offline-e2e: PASS"
