#!/usr/bin/env bash
# Speech and sound of real dictations with the default settings and speech
# detection on, against the stand-in service, in the private desktop:
#   tests/desktop/run-in-desktop.sh tests/desktop/dictation-sound-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service
# 1. The start beep reaches the speakers before the output is muted: the
#    speakers' monitor, recorded through a real start, holds its samples.
# 2. A dictation in each language the program offers is sent, also where no
#    on-device model exists and the level alone decides. Each clip starts softly
#    (a quiet lead below the detector's trigger, then the speech), as speech
#    often does.
# Sound as in dictation-e2e.sh: the default sink is the speakers, a second null
# sink "mic" gets the speech and its monitor is the default source.
set -u
program=$(realpath "$1"); service=$(realpath "$2")
work=$(mktemp -d /tmp/wt-sound-e2e.XXXXXX)
token="wt-sound-e2e-token-$$"
pids=()
log="$work/program.log"
fail() {
  echo "dictation-sound-e2e: FAIL: $*" >&2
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
count_in() { grep -cF -- "$1" "$2" 2>/dev/null || true; }
uploads() { count_in '"path":"/api/transcribe"' "$work/requests.jsonl"; }
# A dictation has been decided: sent, or dropped as no speech.
decided() { [ "$(uploads)" -ge "$1" ] || log_has "Skipping API call"; }
file_larger() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ]; }

# --- sound: "mic" sink, its monitor the default source
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"
speakers=$(pactl get-default-sink)

# --- stand-in service
"$service" --token "$token" --record "$work/requests.jsonl" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"
mkdir -p "$XDG_CONFIG_HOME/Wispertail"
cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "realtime_channel_url":{"text":"${api/http/ws}/app"},
 "APIToken":{"text":"$token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2},
 "transcription_mode_key":{"text":"function"},
 "SpeechDetectionEnabled":{"bool":true}
},"large":[]}
JSON
choose_language() {  # the program is stopped; it reads the file at its start
  python3 - "$settings" "$1" <<'PY' || fail "the language could not be stored"
import json, sys
path, language = sys.argv[1], sys.argv[2]
data = json.load(open(path))
data["values"]["SelectedLanguage"] = {"text": language}
json.dump(data, open(path, "w"))
PY
}

program_pid=
start_program() {
  log="$work/program-$1.log"
  "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  wait_for 30 log_has "✅ Keyboard monitoring started" || fail "$1: keyboard monitoring did not start"
  wait_for 30 log_has "✅ API token loaded successfully" || fail "$1: no token step"
}
stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid"; local rc=$?
  [ "$rc" = 0 ] || fail "the program exited with $rc"
}

keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi

# A quiet lead: a sine of amplitude 0.0034 (RMS 0.0024, above the level threshold and
# below the trigger), then at once the speech.
sox -n -r 22050 -c 1 -b 16 "$work/lead.wav" synth 0.4 sine 220 vol 0.0034 || fail "sox lead"
make_clip() {  # make_clip NAME VOICE TEXT
  espeak-ng -v "$2" -w "$work/$1-speech.wav" "$3" || fail "espeak-ng $2"
  sox "$work/lead.wav" "$work/$1-speech.wav" "$work/$1.wav" || fail "sox $1"
}

# --- 1. The start beep, heard before the mute (English, the first start)
choose_language English
start_program English
parecord --device="$speakers.monitor" --rate=16000 --channels=1 --format=s16le --file-format=wav \
  "$work/speakers.wav" &
recorder=$!
pids+=($recorder)
wait_for 10 file_larger "$work/speakers.wav" 8000 || fail "the speakers' monitor records nothing"
xdotool keydown $keycode
wait_for 5 log_has "Step 5: Muted, Waveform Shown & Recording Started" || fail "the recording did not start"
sink_muted() { pactl get-sink-volume "$speakers" | head -1 | grep -q ' 0%'; }
wait_for 5 sink_muted || fail "the speakers were not muted while recording"
# Whatever the monitor held until now was played before the mute; afterwards it is silent.
kill -INT $recorder; wait $recorder 2>/dev/null
xdotool keyup $keycode
wait_for 10 decided 1 || true  # nothing was said: a short silent recording, dropped or sent
peak=$(sox "$work/speakers.wav" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')
echo "start beep: maximum amplitude on the speakers before the mute $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the start beep never reached the speakers (maximum $peak)"
grep -n -F -e "🔔 AVAudioPlayer: Playing" -e "🔔 Start sound heard" -e "🎙️ Beep complete" "$log" | head -n 6
log_has "🔔 Start sound heard" || fail "the sound server never said that the start sound was heard"
stop_program

# --- 2. Speech in every language offered, each in a fresh start
sent=$(uploads)
for entry in "English|en-us|Please write down the meeting notes for tomorrow morning and send them to the team" \
             "German|de|Bitte schreibe die Notizen der Besprechung auf und schicke sie morgen an das ganze Team" \
             "French|fr-fr|Merci de noter le compte rendu de la réunion et de l'envoyer demain à toute l'équipe" \
             "Spanish|es|Por favor escribe las notas de la reunión y envíalas mañana a todo el equipo" \
             "Hindi|hi|कृपया बैठक के नोट्स लिखें और कल पूरी टीम को भेज दें" \
             "Chinese|cmn|请把会议记录写下来，明天发给整个团队"; do
  IFS='|' read -r language voice text <<<"$entry"
  make_clip "$language" "$voice" "$text"
  choose_language "$language"
  start_program "$language"
  xdotool keydown $keycode
  wait_for 5 log_has "Step 5: Muted, Waveform Shown & Recording Started" ||
    fail "$language: the recording did not start"
  paplay --device=mic "$work/$language.wav" || fail "paplay"
  sleep 0.3
  xdotool keyup $keycode
  sent=$((sent + 1))
  wait_for 30 decided "$sent" || fail "$language: the dictation was neither sent nor dropped"
  log_has "Skipping API call" && fail "$language: the dictation was dropped as no speech"
  [ "$(uploads)" = "$sent" ] || fail "$language: expected $sent uploads, saw $(uploads)"
  grep -F "🔍 Final effectiveSpeechDetected:" "$log" | tail -n 1 | sed "s/^/$language: /"
  grep -F -m 1 "🗣️ Speech segment detected at" "$log" | sed "s/^/$language: /" || true
  stop_program
done
echo "dictation-sound-e2e: PASS"
