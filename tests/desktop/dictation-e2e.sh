#!/usr/bin/env bash
# One real dictation from key press to pasted text, twice, against the stand-in
# service. Runs inside the private desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/dictation-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service \
#       build/ci/tests/wt_textfield
# Sound: the desktop's null sink stays the default sink (the "speakers" the
# program mutes while it records); a second null sink "mic" gets the speech,
# and its monitor is the default source, so mute and beeps stay out of the
# recording. The trigger is the default transcription key (Right Control on a
# keymap without XF86Fn), held by keycode through XTest.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); textfield=$(realpath "$3")
work=$(mktemp -d /tmp/wt-e2e.XXXXXX)
token="wt-e2e-token-$$"
pids=()
fail() { echo "dictation-e2e: FAIL: $*" >&2; echo "--- program log (tail)" >&2; tail -n 60 "$work/program.log" >&2 2>/dev/null; exit 1; }
cleanup() {
  [ -n "${WT_E2E_KEEP_LOG:-}" ] && cp "$work/program.log" "$WT_E2E_KEEP_LOG" 2>/dev/null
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
log_count_at_least() { [ "$(grep -cF -- "$1" "$work/program.log")" -ge "$2" ]; }
# The field's text holds the reply at least N times.
field_has() { [ "$(grep '^text:' "$work/field.out" | tail -n 1 | grep -o 'Stand-in transcription' | wc -l)" -ge "$1" ]; }
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
count_in() { grep -cF -- "$1" "$2" 2>/dev/null || true; }
# The stand-in appends its record every 0.1 s: wait for the line, not for luck.
uploads_at_least() { [ "$(count_in '"path":"/api/transcribe"' "$work/requests.jsonl")" -ge "$1" ]; }

# --- sound: "mic" sink, its monitor the default source
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"
speakers=$(pactl get-default-sink)
sink_state() { pactl get-sink-volume "$speakers" | head -1 | awk '{print $5}'; pactl get-sink-mute "$speakers"; }
before_sound=$(sink_state)

# --- stand-in service
"$service" --token "$token" --record "$work/requests.jsonl" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# --- settings: the stand-in's URLs, a signed-in token, first launch and onboarding done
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
 "transcription_mode_key":{"text":"function"}
},"large":[]}
JSON

# --- the application being dictated into
mkfifo "$work/field.in"
"$textfield" <"$work/field.in" >"$work/field.out" 2>&1 &
pids+=($!)
exec 7>"$work/field.in"
wait_for 10 grep -q '^window:' "$work/field.out" || fail "the text field did not show"
field_window=$(awk -F: '/^window:/{print $2; exit}' "$work/field.out")

# --- the user's clipboard before dictating
printf %s "clipboard before dictation" | xclip -quiet -selection clipboard -i &
pids+=($!)
wait_for 5 clipboard_is "clipboard before dictation" || fail "the clipboard could not be set"

# --- the program
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
wait_for 40 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
log_has "🎬 Showing onboarding" && fail "the wizard opened"
# Under load the keyring answers after the keyboard monitoring started (it does not wait for it).
wait_for 30 log_has "✅ API token loaded successfully" || fail "no token step"

keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi
# About five seconds of speech.
espeak-ng -w "$work/clip.wav" "Please write down the meeting notes for tomorrow morning and send them to the whole team before lunch" ||
  fail "espeak-ng"

dictate() {  # dictate N: one held-key dictation, then wait for the Nth paste
  local n=$1
  xdotool windowactivate --sync "$field_window" 2>/dev/null || xdotool windowfocus "$field_window"
  field_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$field_window" ]; }
  wait_for 5 field_active || fail "the field is not active"
  xdotool keydown $keycode
  wait_for 20 log_count_at_least "Step 5: Muted, Waveform Shown & Recording Started" "$n" ||
    fail "recording $n did not start"
  paplay --device=mic "$work/clip.wav" || fail "paplay"
  sleep 0.3
  xdotool keyup $keycode
  wait_for 30 field_has "$n" ||
    fail "dictation $n: the reply text did not reach the field"
}

dictate 1
first_field=$(grep '^text:' "$work/field.out" | tail -n 1)
[ "$first_field" = "text:Stand-in transcription" ] || fail "after one dictation the field holds '$first_field'"
for step in "Step 1: Hotkey Pressed - Mode Determined" "Step 2: Starting Cold Recording" \
            "Step 3: Long Press Confirmed" "Step 4: Beep Playing" "Step 5: Muted, Waveform Shown & Recording Started"; do
  log_has "$step" || fail "no '$step' in the log"
done
wait_for 15 clipboard_is "clipboard before dictation" ||
  fail "the clipboard was not restored: '$(xclip -o -selection clipboard 2>/dev/null)'"
sound_restored() { [ "$(sink_state)" = "$before_sound" ]; }
wait_for 15 sound_restored
after_sound=$(sink_state)
[ "$after_sound" = "$before_sound" ] || fail "sink volume/mute changed: '$before_sound' -> '$after_sound'"

# The upload: one multipart POST with an M4A audio part and the fields.
wait_for 10 uploads_at_least 1 || fail "no upload was recorded"
uploads=$(count_in '"path":"/api/transcribe"' "$work/requests.jsonl")
[ "$uploads" = 1 ] || fail "expected one upload, saw $uploads"
upload=$(grep '"path":"/api/transcribe"' "$work/requests.jsonl")
python3 - "$upload" <<'PY' || fail "the upload is not as expected: $upload"
import json, sys
u = json.loads(sys.argv[1])
assert u["method"] == "POST" and u["authorized"], u
parts = {p["name"]: p for p in u["parts"]}
audio = parts["audio"]
assert audio["filename"].endswith(".m4a") and audio["magic"] == "ftyp" and audio["size"] > 1000, audio
for field in ("language", "device_uuid", "local_uid", "mode", "key_used", "improve_text", "privacy"):
    assert field in parts, field
assert parts["mode"]["value"], parts["mode"]
PY

# A second dictation after the first stop, past the half second in which a second press counts
# as a double trigger.
sleep 0.6
dictate 2
second_field=$(grep '^text:' "$work/field.out" | tail -n 1)
[ "$(printf %s "$second_field" | grep -o 'Stand-in transcription' | wc -l)" = 2 ] ||
  fail "after two dictations the field holds '$second_field'"
wait_for 10 uploads_at_least 2 || fail "the second upload is missing"
[ "$(count_in '"path":"/api/transcribe"' "$work/requests.jsonl")" = 2 ] || fail "more than two uploads after two dictations"

# More dictations when asked (the latency benchmark).
for ((n = 3; n <= ${WT_E2E_DICTATIONS:-2}; n++)); do
  sleep 0.6
  dictate "$n"
done

# Key release to paste, from the program's own timing marks, one line per dictation.
grep -F "⏱️ TIMING SUMMARY:" "$work/program.log" || true

# Idle figures when asked: resident memory and wake-ups of every thread.
if [ -n "${WT_E2E_IDLE_SECONDS:-}" ]; then
  # Per thread, over the threads alive at both readings.
  sample() { for t in /proc/"$program_pid"/task/*; do
      echo "$(basename "$t") $(awk '/^voluntary_ctxt_switches/{print $2}' "$t/status") $(awk '{print $14+$15}' "$t/stat")"
    done | sort; }
  sleep 5
  sample >"$work/idle.a"
  sleep "$WT_E2E_IDLE_SECONDS"
  sample >"$work/idle.b"
  read -r wake cpu < <(join "$work/idle.a" "$work/idle.b" | awk '{w += $4 - $2; c += $5 - $3} END {print w, c * 10}')
  echo "IDLE: $(grep VmRSS /proc/$program_pid/status | tr -s ' \t' ' ') | threads $(ls /proc/$program_pid/task | wc -l)" \
       "| wake-ups $wake in ${WT_E2E_IDLE_SECONDS} s | cpu $cpu ms"
fi

kill -TERM "$program_pid"
wait "$program_pid"; rc=$?
[ "$rc" = 0 ] || fail "the program exited with $rc"
grep -qF "🔴 Shutting down Wispertail..." "$work/program.log" || fail "no shutdown line"
echo "dictation-e2e: PASS"
