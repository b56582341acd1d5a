#!/usr/bin/env bash
# A spoken value that would run as code, through the real program: the user's own
# shell action hands its value to eval, and the stand-in service answers the
# dictation with that action and the value $(rm -f <a file of the user's>). The
# action must not run: the file survives, nothing is written, the error sound plays
# instead of the success sound, and the reason is on screen although the success
# notifications are at their defaults (no notification server runs here, so the
# program's own notice shows it; read over AT-SPI). Runs inside the private desktop:
#   tests/desktop/run-in-desktop.sh tests/desktop/action-refusal-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_tree
set -u
program=$(realpath "$1"); service=$(realpath "$2"); tree=$(realpath "$3")
work=$(mktemp -d /tmp/wt-action-e2e.XXXXXX)
token="wt-action-token-$$"
pids=()
fail() { echo "action-refusal-e2e: FAIL: $*" >&2; echo "--- program log (tail)" >&2; tail -n 60 "$work/program.log" >&2 2>/dev/null; exit 1; }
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
log_has() { grep -qF -- "$1" "$work/program.log"; }

# --- the user's files
docs="$HOME/docs"
mkdir -p "$docs"
keep="$docs/keep.txt"
printf 'keep me\n' >"$keep"

# --- sound: "mic" sink, its monitor the default source (as the dictation run)
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"

# --- stand-in service: every dictation comes back as the action with the hostile value
value="\$(rm -f $keep)"
reply="ACTION:log_it:name=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$value")"
"$service" --token "$token" --transcription "$reply" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# --- settings: the stand-in, a signed-in token, the action key held, the user's own action
script='eval "printf '"'"'%s\n'"'"' \"{{name}}\" >> ~/docs/log.txt"'
actions=$(python3 - "$script" <<'PY'
import base64, json, sys
action = {"id": "e2e", "title": "Log it", "trigger": "log it", "script": sys.argv[1],
          "createdAt": 0, "enabled": True, "execution_type": "shell"}
print(base64.b64encode(json.dumps([action]).encode()).decode())
PY
)
mkdir -p "$XDG_CONFIG_HOME/Wispertail"
cat >"$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "realtime_channel_url":{"text":"${api/http/ws}/app"},
 "APIToken":{"text":"$token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2},
 "transcription_mode_key":{"text":"none"},
 "action_mode_key":{"text":"function"},
 "customActions":{"data":"$actions"}
},"large":[]}
JSON

# --- the program
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
wait_for 30 log_has "✅ API token loaded successfully" || fail "no token step"

keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi
espeak-ng -w "$work/clip.wav" "Log it: please note the meeting with the whole team tomorrow morning" || fail "espeak-ng"

xdotool keydown $keycode
wait_for 5 log_has "Step 5: Muted, Waveform Shown & Recording Started" || fail "the recording did not start"
paplay --device=mic "$work/clip.wav" || fail "paplay"
sleep 0.3
xdotool keyup $keycode

# --- the action is refused, and nothing of it ran
wait_for 30 log_has "❌ ActionService: Did not run the script of Log it: " || fail "the action was not refused"
log_has "(eval)" || fail "the refusal does not name eval"
reason="Log it was not run: {{name}} cannot be filled: the script runs text as code (eval), which its values could reach."
# The reason on screen, the program's own notice titled "Action Failed".
wait_for 10 "$tree" find label "Action Failed" || fail "no 'Action Failed' notice on screen"
"$tree" find label "$reason" >/dev/null || { "$tree" all >&2; fail "the notice does not show the reason"; }
[ -n "${WT_E2E_SHOT:-}" ] && import -window root "$WT_E2E_SHOT"
wait_for 5 log_has "🎵 Playing error sound (ID: 1000)" || fail "no error sound"
log_has "🎵 Playing success sound" && fail "the success sound played for a refused action"
[ -f "$keep" ] || fail "the user's file was deleted"
[ -e "$docs/log.txt" ] && fail "the script ran: $(cat "$docs/log.txt")"

kill -TERM "$program_pid"
wait "$program_pid"; rc=$?
[ "$rc" = 0 ] || fail "the program exited with $rc"
# Nothing ran late, on the way out.
[ -f "$keep" ] || fail "the user's file was deleted"
echo "action-refusal-e2e: PASS"
