#!/usr/bin/env bash
# Starting and ending the real program off the straight road, in the private desktop of
# run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/start-and-quit-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# 1. Quitting while the wizard shows (SIGTERM, the tray's "Quit Wispertail", SIGHUP as at a logout)
#    leaves setup unfinished, every permission granted on this desktop though: the next start shows
#    the wizard.
# 2. Setup finished but no token: the trigger key brings "API Key Required" with "Sign In",
#    which opens the sign-in window.
# 3. A sound server stopped (SIGSTOP) before the start: the main thread never waits for it,
#    a user who finished setup gets the notice "Sound server not reachable", not the wizard.
# 4. A second start's "Already Running" alert ends on SIGTERM.
# 5. A keyring that has not answered yet: the tray's menu says it is loading; once the token
#    is read, the open menu is the signed-in one ("Settings..." is its fifth entry).
# Every check waits for what it compares; pictures of the menu land in build/<preset>/screens/e2e/.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
work=$(mktemp -d /tmp/wt-start-quit.XXXXXX)
shots="$(dirname "$program")/screens/e2e"
mkdir -p "$shots"
token="wt-start-quit-token-0123456789abcdef-$$"
pids=()
program_pid=""
log=""
stopped=()  # processes of this desktop held with SIGSTOP: continued on every way out
fail() {
  echo "start-and-quit-e2e: FAIL: $*" >&2
  for f in "$work"/*.log; do echo "--- $f (tail)" >&2; tail -n 40 "$f" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
  for pid in "${stopped[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
wait_for() {  # wait_for SECONDS COMMAND...: bounded by the clock, whatever each try takes
  local deadline=$((SECONDS + $1)); shift
  while ((SECONDS < deadline)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
log_has() { grep -qF -- "$1" "$log"; }
settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"

# --- windows of the program, as the window manager and the X server have them
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*' | while read -r w; do printf '%d\n' "$w"; done
}
pid_of() { xprop -id "$1" _NET_WM_PID 2>/dev/null | awk '{print $3}'; }
title_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
window_titled() {  # window_titled TITLE [PID]
  local w
  for w in $(stacking); do
    [ "$(pid_of "$w")" = "${2:-$program_pid}" ] && [ "$(title_of "$w")" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
# The program's open popup menu (an override-redirect window, so not in the window manager's list).
menu_window() {
  local w info
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/{print $1}'); do
    [ "$(pid_of "$w")" = "$program_pid" ] || continue
    info=$(xwininfo -all -id "$w" 2>/dev/null)
    grep -q 'IsViewable' <<<"$info" && grep -q 'Override Redirect State: yes' <<<"$info" && { echo "$w"; return 0; }
  done
  return 1
}
tray_icon() {  # "x y" of the icon's centre, embedded in the tray's panel
  xwininfo -root -tree 2>/dev/null | awk '/\("wispertail" "Wispertail"\)/ {
      split($(NF-1), size, "x"); split($NF, at, "+");
      if (size[1] < 64 && size[2] < 64) { print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit } }'
}
open_menu() {  # a click on the tray icon, and its menu on screen
  local x y
  read -r x y <<<"$(tray_icon)"
  [ -n "$x" ] || return 1
  xdotool mousemove "$x" "$y" click 1
  wait_for 5 menu_window
}
click() {  # click TEXT: the showing button of that text, where the look that found it saw it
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
start_program() {  # start_program NAME [VAR=VALUE...]
  local name=$1; shift
  log="$work/$name.log"
  env "$@" "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
gone() { ! kill -0 "$1" 2>/dev/null; }
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}
settled() { wait_for 40 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish ($1)"; }
stored_true() {  # stored_true KEY: the settings file holds KEY as true
  python3 - "$settings" "$1" <<'PY'
import json, sys
assert json.load(open(sys.argv[1]))["values"].get(sys.argv[2]) == {"bool": True}
PY
}
profile() {  # profile EXTRA-JSON-MEMBERS: a new settings file on the stand-in, nothing in the keyring
  secret-tool clear server com.wispertail.app user api_token 2>/dev/null || true
  rm -rf "$XDG_CONFIG_HOME/Wispertail" "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"}$1
},"large":[]}
JSON
}
finished=',
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2},
 "transcription_mode_key":{"text":"function"}'
signed_in="$finished,
 \"APIToken\":{\"text\":\"$token\"}"

# --- stand-in service
"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# ===== 1. quitting during setup does not finish it
profile ""
start_program setup-term
wait_for 30 window_titled "Welcome to Wispertail" || fail "no wizard on a first start"
settled "first start"
wait_for 20 log_has "📊 Permission Status Check:" || fail "no permission report"
report=$(grep -A6 -F "📊 Permission Status Check:" "$log")
grep -q "Microphone: ✅ Granted" <<<"$report" && grep -q "Accessibility: ✅ Granted" <<<"$report" ||
  fail "microphone and accessibility are not both granted here: the check would prove nothing"
stop_program
log_has "✅ Onboarding completed" && fail "SIGTERM during setup completed it"
stored_true onboardingCompleted && fail "SIGTERM during setup stored onboardingCompleted"

start_program setup-tray
wait_for 30 window_titled "Welcome to Wispertail" || fail "the start after SIGTERM shows no wizard"
settled "start after SIGTERM"
# The signed-out menu: "Sign In...", then "Quit Wispertail".
wait_for 30 open_menu || fail "the tray's menu did not open"
xdotool key Down Down Return
wait_for 15 gone "$program_pid" || fail "the tray's Quit did not end the program"
wait "$program_pid" 2>/dev/null
log_has "✅ Onboarding completed" && fail "the tray's Quit during setup completed it"
stored_true onboardingCompleted && fail "the tray's Quit during setup stored onboardingCompleted"

# A logout hangs the session up.
start_program setup-hangup
wait_for 30 window_titled "Welcome to Wispertail" || fail "the start after the tray's Quit shows no wizard"
settled "start after the tray's Quit"
kill -HUP "$program_pid"
wait_for 15 gone "$program_pid" || fail "SIGHUP did not end the program"
wait "$program_pid" 2>/dev/null
log_has "✅ Onboarding completed" && fail "SIGHUP during setup completed it"
stored_true onboardingCompleted && fail "SIGHUP during setup stored onboardingCompleted"

start_program setup-again
wait_for 30 window_titled "Welcome to Wispertail" || fail "the start after SIGHUP shows no wizard"
settled "start after SIGHUP"
stop_program

# ===== 2. setup finished, no token: the key says so until read, and leads to the sign-in
profile "$finished"
start_program no-token
settled "no token"
log_has "🎬 Showing onboarding" && fail "the wizard opened for a user who finished setup"
wait_for 20 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi
xdotool keydown $keycode
sleep 0.3
xdotool keyup $keycode
wait_for 20 "$button" shown "Sign in to your Wispertail account to start dictating." ||
  fail "no notice for the key pressed without a token"
wait_for 10 log_has "🔔 Alert: API Key Required" || fail "the notice is not the API key's"
click "Sign In"
wait_for 20 window_titled "Sign In" || fail "the notice's Sign In did not open the sign-in window"
stop_program

# ===== 3. a sound server that does not answer at the start
pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null)
[ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null || fail "no pid of this desktop's sound server"
profile "$signed_in"
stopped+=("$pulse_pid")
kill -STOP "$pulse_pid" || fail "the sound server could not be stopped"
start_program no-sound WISPERTAIL_GAP_PROBE="$work/gaps.txt"
wait_for 40 "$button" shown "Sound server not reachable" || fail "no notice of the sound server"
wait_for 10 log_has "🔇 The sound server did not answer at start" || fail "the notice is not the start's"
# The decision is taken when the notice comes: had it been the wizard, it would have said so first.
log_has "🎬 Showing onboarding" && fail "the wizard opened for a user who finished setup"
window_titled "Welcome to Wispertail" && fail "the wizard is on screen"
settled "sound server stopped"
kill -CONT "$pulse_pid"
stop_program
longest=$(sed -n 's/^⏱️ Main-thread gaps: longest \([0-9.]*\) ms.*/\1/p' "$log" | tail -1)
[ -n "$longest" ] || fail "no main-thread gap figures"
echo "start-and-quit-e2e: longest main-thread gap with the sound server stopped: $longest ms"
# A wait on the stopped server holds the thread for its whole request time-out (1 s).
awk -v g="$longest" 'BEGIN { exit !(g < 1000) }' ||
  fail "the main thread stood still for $longest ms with the sound server stopped"

# ===== 4. a second start's alert ends on SIGTERM
profile "$signed_in"
start_program first
settled "first instance"
first_pid=$program_pid
start_program second
second_pid=$program_pid
wait_for 30 log_has "⚠️ Another instance of Wispertail is already running" || fail "the second start did not see the first"
wait_for 30 "$button" shown "Wispertail is Already Running" || fail "no Already Running alert"
kill -TERM "$second_pid"
wait_for 10 gone "$second_pid" || fail "the Already Running alert holds the second start after SIGTERM"
wait "$second_pid" 2>/dev/null
gone "$first_pid" && fail "the first instance ended too"
program_pid=$first_pid
log="$work/first.log"
stop_program

# ===== 5. the tray's menu while the keyring has not answered
keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}')
[ -n "$keyring_pid" ] && kill -0 "$keyring_pid" 2>/dev/null || fail "no pid of this desktop's keyring"
profile "$signed_in"
stopped+=("$keyring_pid")
kill -STOP "$keyring_pid" || fail "the keyring could not be stopped"
start_program menu
wait_for 30 log_has "📡 Loading API token..." || fail "no token step"
wait_for 30 open_menu || fail "the tray's menu did not open"
import -window root "$shots/tray-menu-loading.png" 2>/dev/null
# The pointer off the menu, so that the one taking its place opens no submenu under it.
xdotool mousemove 400 500
kill -CONT "$keyring_pid"
wait_for 40 log_has "✅ API token loaded successfully" || fail "the token was not read once the keyring answered"
wait_for 10 menu_window || fail "no menu open after the token came"
import -window root "$shots/tray-menu-signed-in.png" 2>/dev/null
# What is open is the signed-in menu: its fifth entry opens Settings.
xdotool key Down Down Down Down Down Return
wait_for 20 window_titled "Wispertail Settings" || fail "the open menu's fifth entry did not open Settings"
log_has "📋 The open menu was replaced: signedIn" || fail "the open menu was not replaced"
stop_program
echo "start-and-quit-e2e: PASS"
