#!/usr/bin/env bash
# The wizard to its end for the users the plain run does not cover, in the private
# desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/onboarding-wizard-variants-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# 1. German chosen in the profile's searchable language list: only English has an
#    on-device model, which holds nothing up; the wizard ends at "You're All Set!",
#    completion is stored, and the next start shows no wizard.
# 2. No sound server: no restart block, "Open Settings" shows the hint to start one in
#    the window; the user starts one, "Check Status" finds the microphone, and the
#    wizard ends the same way.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
tree="$(dirname "$button")/wt_atspi_tree"
work=$(mktemp -d /tmp/wt-wizard-variants.XXXXXX)
token="wt-wizard-token-0123456789abcdef-$$"
pids=()
fail() {
  echo "onboarding-wizard-variants-e2e: FAIL: $*" >&2
  for log in "$work"/program*.log; do echo "--- $log (tail)" >&2; tail -n 60 "$log" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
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
log=""
log_has() { grep -qF -- "$1" "$log"; }
settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"
click() {  # click TEXT: the showing button of that text, at its centre
  # Clicked where the look that found it saw it: a second look may miss a button that is
  # there (a walk of the accessibility tree can fail on a busy machine), so a miss only
  # means looking again, for up to 20 s.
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
# The wizard's token field, as the look that found it saw it: clicked first, so that its window
# and the field have the focus however late the step took it under load; then the paste.
paste_token() {
  local rect i
  for ((i = 0; i < 200; i++)); do
    if rect=$("$tree" window "Welcome to Wispertail" 2>/dev/null |
              awk -F'\t' '$1 == "password text" || $1 == "text" { print $2; found = 1; exit } END { exit !found }'); then
      read -r x y w h <<<"$rect"
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on the token field"
      xdotool key ctrl+v
      return 0
    fi
    sleep 0.1
  done
  fail "no token field"
}
fresh_home() {
  rm -rf "$XDG_CONFIG_HOME/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"}
},"large":[]}
JSON
  secret-tool clear server com.wispertail.app user api_token 2>/dev/null || true
}
start_program() {  # start_program NAME [VAR=VALUE...]: the program with those in its environment
  local name=$1; shift
  log="$work/$name.log"
  env "$@" "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid"
}
stored() {  # stored KEY JSON: the settings file holds KEY with that value
  python3 - "$settings" "$1" "$2" <<'PY'
import json, sys
assert json.load(open(sys.argv[1]))["values"].get(sys.argv[2]) == json.loads(sys.argv[3])
PY
}
to_profile() {  # from a first launch to the profile part of the sign-in step
  wait_for 30 log_has "🚀 FIRST LAUNCH: Showing Login Window before Onboarding" || fail "no first launch"
  close_sign_in() { "$button" close "Sign In"; sleep 0.5; log_has "🔄 Login dismissed/completed - Proceeding to Onboarding"; }
  wait_for 20 close_sign_in || fail "the sign-in window could not be closed"
  click "Start Now"
  printf %s "$token" | xclip -quiet -selection clipboard -i &
  pids+=($!)
  wait_for 10 log_has "✅ Connected onboarding to KeyboardMonitor" || fail "the wizard did not connect"
  paste_token
  click "Validate"
  wait_for 20 log_has "🌐 Onboarding: Loaded system defaults" || fail "the token was not accepted"
}
to_permissions() {
  click "Continue"
  wait_for 20 log_has "✅ UserSettings: Successfully synced user settings" || fail "the profile was not synced"
  wait_for 20 "$button" rect "Check Status" || wait_for 5 "$button" rect "Continue" || fail "no permissions step"
}
to_the_end() {  # from the permissions step's Continue to the stored completion
  click "Continue"
  click "Skip"
  wait_for 20 "$button" shown "You're All Set!" || fail "the closing screen is not shown"
  click "Start Using Wispertail"
  wait_for 20 log_has "✅ Onboarding completed with all permissions granted" || fail "onboarding not completed"
  wait_for 10 stored onboardingCompleted '{"bool": true}' || fail "onboardingCompleted is not stored as true"
}

# --- sound: "mic" sink, its monitor the default source
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"

# --- stand-in service
"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# ===== 1. German
fresh_home
start_program program-german
to_profile
# The windows of ours that show, one a line: the picker's list is one of ours that did not show before.
shown_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | sort; }
window_added() { [ -n "$(comm -13 <(printf '%s\n' "$1") <(shown_windows))" ]; }  # window_added BEFORE
before=$(shown_windows)
click "English"  # the language picker shows the chosen language's name
# Its list's search field has the focus from the moment the list shows.
wait_for 20 window_added "$before" || fail "the language picker opened no list"
xdotool type --delay 20 "German"
xdotool key Return
wait_for 10 "$button" rect "German" || fail "German was not chosen"
to_permissions
# On-device recognition is an extra: Continue is offered, and nothing asks for a restart. The
# row says so once the step's look at recognition for the chosen language has answered, and only
# then is the absence of a restart a reading.
wait_for 10 "$button" rect "Continue" || fail "no Continue with German chosen"
wait_for 20 "$button" shown "On-device recognition and offline mode in English only; dictation in German uses the service." ||
  fail "the on-device row does not say what German gets"
"$button" rect "Restart Now" && fail "a restart is offered though nothing changed"
to_the_end
stored SelectedLanguage '{"text": "German"}' || fail "German is not the stored language"
stop_program
# The next start: no wizard any more.
start_program program-german-again
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "the second start did not settle"
log_has "🎬 Showing onboarding" && fail "the wizard came back"
stop_program

# ===== 2. no sound server, until the user starts one
fresh_home
sound="$work/sound"
mkdir -p "$sound/run" "$sound/home"
chmod 700 "$sound/run"
start_program program-no-sound PULSE_SERVER="unix:$sound/run/pulse/native"
to_profile
to_permissions
wait_for 20 "$button" shown "Sound server not reachable" || fail "the microphone row does not say why"
"$button" rect "Restart Now" && fail "a restart is offered though nothing changed"
"$button" rect "Continue" && fail "Continue without a microphone"
if command -v pavucontrol >/dev/null || command -v gnome-control-center >/dev/null; then
  echo "onboarding-wizard-variants-e2e: a sound settings tool is installed; the hint is not checked" >&2
else
  click "Open Settings"
  hint="Start the sound server (PulseAudio or PipeWire) and choose a default input source, for example with pavucontrol."
  wait_for 10 "$button" shown "$hint" || fail "Open Settings did not show the hint in the window"
fi
# As the hint says: a sound server, with a source.
env HOME="$sound/home" XDG_RUNTIME_DIR="$sound/run" XDG_CONFIG_HOME="$sound/home" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  -L module-native-protocol-unix -L module-always-sink >"$work/sound.log" 2>&1 &
pids+=($!)
pulse() { env HOME="$sound/home" XDG_RUNTIME_DIR="$sound/run" XDG_CONFIG_HOME="$sound/home" \
  PULSE_SERVER="unix:$sound/run/pulse/native" "$@"; }
wait_for 20 pulse pactl info || fail "the second sound server did not start"
pulse pactl load-module module-null-sink sink_name=late rate=16000 channels=1 >/dev/null || fail "no sink"
pulse pactl set-default-source late.monitor || fail "no default source"
click "Check Status"
wait_for 20 "$button" rect "Continue" || fail "the started sound server was not found"
to_the_end
stop_program
echo "onboarding-wizard-variants-e2e: PASS"
