#!/usr/bin/env bash
# The speech detection switch after a change of the dictation language, in the real
# program in the private desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/speech-permission-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# Signed in with German, which has no on-device model (the speech permission reads
# denied), the user chooses English in General and switches speech detection off and
# on: English's model is installed, so it stays on and no permission alert shows.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
work=$(mktemp -d /tmp/wt-speech-permission.XXXXXX)
token="wt-speech-permission-token-0123456789abcdef-$$"
pids=()
log="$work/program.log"
settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"
fail() {
  echo "speech-permission-e2e: FAIL: $*" >&2
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/failure.png" 2>/dev/null
  echo "--- program log (tail)" >&2; tail -n 60 "$log" >&2 2>/dev/null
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
log_has() { grep -qF -- "$1" "$log"; }
stored() {  # stored KEY JSON: the settings file holds KEY with that value
  python3 - "$settings" "$1" "$2" <<'PY'
import json, sys
assert json.load(open(sys.argv[1]))["values"].get(sys.argv[2]) == json.loads(sys.argv[3])
PY
}
title_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
settings_window() {
  local w
  for w in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    [ "$(title_of "$w")" = "Wispertail Settings" ] && xwininfo -id "$w" | grep -q IsViewable && { echo "$w"; return 0; }
  done
  return 1
}
click() {  # click TEXT [MINX]: the showing button of that text, at its centre, looking again for up to 20 s
  local rect i
  for ((i = 0; i < 200; i++)); do
    if rect=$("$button" rect "$@" 2>/dev/null); then
      read -r x y w h <<<"$rect"
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on '$1'"
      return 0
    fi
    sleep 0.1
  done
  fail "no button '$1'"
}

click_switch() {  # click_switch WINDOW NAME: scrolls the pane until the switch shows inside the window, then clicks it
  local info top bottom left width rect i
  info=$(xwininfo -id "$1")
  top=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info"); left=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
  bottom=$((top + $(awk '/Height:/{print $2}' <<<"$info"))); width=$(awk '/Width:/{print $2}' <<<"$info")
  for ((i = 0; i < 40; i++)); do
    if rect=$("$button" shown "$2" 2>/dev/null); then
      read -r x y w h <<<"$rect"
      if [ "$y" -ge "$top" ] && [ $((y + h)) -le "$bottom" ]; then
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on '$2'"
        return 0
      fi
    fi
    # Over the pane's right part (its page, not a control), one wheel step down.
    xdotool mousemove $((left + width * 3 / 4)) $((top + (bottom - top) / 2)) click 5
    sleep 0.1
  done
  fail "the switch '$2' could not be brought into view"
}

# --- stand-in service
"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

mkdir -p "$XDG_CONFIG_HOME/Wispertail"
cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "APIToken":{"text":"$token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2},
 "SelectedLanguage":{"text":"German"},
 "SpeechDetectionEnabled":{"bool":true},
 "pending_settings_tab":{"text":"General"}
},"large":[]}
JSON

"$program" >"$log" 2>&1 &
program_pid=$!
pids+=($program_pid)
wait_for 30 settings_window || fail "no settings window on General"
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
window=$(settings_window)
pane_left=$(( $(xwininfo -id "$window" | awk '/Absolute upper-left X/{print $4}') + 300 ))

# German has no on-device model: the section is hidden. English is chosen in the list.
click "German" "$pane_left"
sleep 1  # the list opens
# From the search field: Auto Detect, then English.
for step in 1 2 3; do
  xdotool key Down
  sleep 0.2
done
xdotool key Return
chosen_english() {
  python3 - "$settings" <<'PY'
import json, sys
assert json.load(open(sys.argv[1]))["values"].get("SelectedLanguage", {}).get("text", "").lower() == "english"
PY
}
wait_for 10 chosen_english || fail "English was not chosen"
wait_for 10 "$button" shown "Enable Speech Detection" || fail "no speech detection switch with English"
wait_for 10 log_has "📊 PermissionService: Status for Speech Recognition changed: denied -> authorized" ||
  fail "the speech permission was not read again for English"

click_switch "$window" "Enable Speech Detection"
wait_for 10 log_has "🔇 Speech Detection: Disabled" || fail "the switch did not turn off"
click_switch "$window" "Enable Speech Detection"
wait_for 10 log_has "✅ Speech Detection: Enabled" || fail "the switch did not turn on again"
wait_for 10 stored SpeechDetectionEnabled '{"bool": true}' || fail "speech detection is not stored as on"
log_has "Speech Recognition Permission Required" && fail "the permission alert showed for the installed English model"

kill -TERM "$program_pid"
wait "$program_pid"; rc=$?
[ "$rc" = 0 ] || fail "the program exited with $rc"
echo "speech-permission-e2e: PASS"
