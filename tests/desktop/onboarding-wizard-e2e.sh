#!/usr/bin/env bash
# A new user through the whole wizard in the private desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/onboarding-wizard-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# A fresh home with only the stand-in's addresses. The sign-in window is closed as the
# window manager would; then the buttons are found over AT-SPI by their text and
# clicked at their centre through XTest: "Start Now", a pasted token and "Validate",
# "Continue" twice, a real dictation by the held trigger over a spoken clip, "Next"
# and the finish button. Then a second run: accessibility off, turned on at the
# permissions step, "Check Status" and "Restart Now" hand over to one new process
# that opens on the permissions step.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
tree="$(dirname "$button")/wt_atspi_tree"
work=$(mktemp -d /tmp/wt-wizard.XXXXXX)
token="wt-wizard-token-0123456789abcdef-$$"
pids=()
fail() {
  echo "onboarding-wizard-e2e: FAIL: $*" >&2
  for log in "$work"/program*.log; do echo "--- $log (tail)" >&2; tail -n 60 "$log" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${relaunched_pid:-}" ] && kill "$relaunched_pid" 2>/dev/null
  sleep 0.2
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [ -n "${relaunched_pid:-}" ] && kill -9 "$relaunched_pid" 2>/dev/null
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
a11y_enabled() {  # a11y_enabled true|false: the accessibility bus's switch
  # The launcher answers once the setting is on disk: a busy disk holds it for seconds.
  dbus-send --session --print-reply=literal --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:"$1" >/dev/null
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
}
start_program() {  # start_program NAME
  log="$work/$1.log"
  "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
to_permissions() {  # from a first launch to the permissions step
  wait_for 30 log_has "🚀 FIRST LAUNCH: Showing Login Window before Onboarding" || fail "no first launch"
  # Asked again until it goes: a request before the window is managed is not seen.
  close_sign_in() { "$button" close "Sign In"; sleep 0.5; log_has "🔄 Login dismissed/completed - Proceeding to Onboarding"; }
  wait_for 20 close_sign_in || fail "the sign-in window could not be closed"
  click "Start Now"
  printf %s "$token" | xclip -quiet -selection clipboard -i &
  pids+=($!)
  wait_for 10 log_has "✅ Connected onboarding to KeyboardMonitor" || fail "the wizard did not connect"
  paste_token
  click "Validate"
  wait_for 20 log_has "🌐 Onboarding: Loaded system defaults" || fail "the token was not accepted"
  click "Continue"
  wait_for 20 log_has "✅ UserSettings: Successfully synced user settings" || fail "the profile was not synced"
  wait_for 20 on_permissions || fail "no permissions step"
}
on_permissions() {  # one of the step's bottoms shows
  "$button" rect "Check Status" || "$button" rect "Restart Now" || "$button" rect "Continue"
}

# --- sound: "mic" sink, its monitor the default source (the dictation's input)
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"

# --- stand-in service
"$service" --token "$token" --record "$work/requests.jsonl" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")
espeak-ng -w "$work/clip.wav" "Please write down the meeting notes for tomorrow morning" || fail "espeak-ng"

# ===== 1. the whole wizard
fresh_home
start_program program-wizard
to_permissions
click "Continue"
wait_for 10 "$button" rect "Skip" || fail "no key test"
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi
xdotool keydown $keycode
wait_for 10 log_has "Step 5: Muted, Waveform Shown & Recording Started" || { xdotool keyup $keycode; fail "no recording"; }
paplay --device=mic "$work/clip.wav" || fail "paplay"
sleep 0.3
xdotool keyup $keycode
wait_for 30 log_has "🎯 Onboarding: Test transcription received (<22 chars>)" ||
  fail "the stand-in's text did not reach the test"
click "Next"
click "Start Using Wispertail"
wait_for 10 log_has "✅ App setup complete - all features now available!" || fail "no setup after the wizard"
log_has "✅ Onboarding completed with all permissions granted" || fail "onboarding not completed"
stored_completed() {  # the settings file holds onboardingCompleted true
  python3 - "$settings" <<'PY'
import json, sys
assert json.load(open(sys.argv[1]))["values"]["onboardingCompleted"] == {"bool": True}
PY
}
# The store writes on its own thread: the file follows the log line.
wait_for 10 stored_completed || fail "onboardingCompleted is not stored as true"
kill -TERM "$program_pid"
wait "$program_pid"

# ===== 2. relaunch from the permissions step
a11y_enabled false || fail "the accessibility bus could not be switched off"
# A new user again: no token in the keyring either.
secret-tool clear server com.wispertail.app user api_token 2>/dev/null || true
fresh_home
start_program program-old
to_permissions
a11y_enabled true || fail "the accessibility bus could not be switched on"
# Granted at once the step asks for the restart itself; else Check Status finds it. One look, and
# a click where it saw the button: the step may answer by itself meanwhile and take it away.
if rect=$("$button" rect "Check Status" 2>/dev/null); then
  read -r x y w h <<<"$rect"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
fi
# The first grant brings the notice over the step, the one place that offers the restart.
wait_for 20 log_has "📢 Showing restart alert..." || fail "no restart notice"
click "Restart Now"
wait_for 20 log_has "🔄 User chose to restart now" || fail "the notice's Restart Now did not restart"
wait_for 15 log_has "💾 LaunchContext: Saved context 'onboardingPermissions' step 'permissions'" || fail "no context saved"
old_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 15 old_gone || fail "the old process did not end"
wait "$program_pid"
# The new one, started by the old; its pid from its own log line.
new_log="$work/program-new.log"
# Only this desktop's programs count: another run on the machine may have its own.
ours() {
  local pid
  for pid in $(pgrep -f "^$program"); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" && echo "$pid"
  done
}
new_pid_of() { local pid; for pid in $(pgrep -f "^$program --relaunch"); do ours | grep -qx "$pid" && echo "$pid"; done | tail -1; }
have_new() { [ -n "$(new_pid_of)" ]; }
wait_for 15 have_new || fail "no relaunched process"
relaunched_pid=$(new_pid_of)
[ "$(ours | wc -l)" = 1 ] || fail "more than one program runs"
wait_for 30 grep -qF "🔄 Restart Resume: Jumping directly to step 'permissions'" "$log" ||
  fail "the new process did not resume the wizard"
wait_for 20 on_permissions || fail "the new process is not on the permissions step"
context_gone() {  # neither the launch context nor the step is stored any more
  python3 - "$settings" <<'PY'
import json, sys
values = json.load(open(sys.argv[1]))["values"]
assert "pendingLaunchContext" not in values and "pendingOnboardingStep" not in values, values
PY
}
wait_for 10 context_gone || fail "the launch context is still stored"
echo "onboarding-wizard-e2e: PASS"
