#!/usr/bin/env bash
# scripts/try-local as a new user runs it, in the private desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/try-local-e2e.sh build/ci build/ci/tests/wt_atspi_button
# HOME is an empty folder of its own and no XDG folder is set, as in a plain session.
# The desktop's accessibility is off, so the trial's is too. The wizard's buttons are
# found over AT-SPI and clicked through XTest:
# the first step's "Start Now", the browser sign-in ("Continue with Google", answered
# by the trial's browser), the profile's "Continue", "Allow" for accessibility and
# "Restart Now"; the relaunched program resumes inside the trial, "Continue" and a
# real dictation reach the key test. Then the trial is ended as by Ctrl+C: nothing
# of it is left, and nothing was written under HOME.
# Before that: beside a Wispertail already running on the desktop the trial says so
# and starts nothing; a build that fails shows the end of its output. The terminal
# holds only the trial's own lines (the program's log goes to the trial's folder), and
# its last line says the trial has ended.
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1"); button=$(realpath "$2")
work=$(mktemp -d /tmp/wt-trial-e2e.XXXXXX)
home="$work/home"
mkdir -p "$home"
log="$work/trial.log"  # the trial's terminal
program_log=""         # the program's log, in the trial's folder
trial_pid=""
desktop_bus=$DBUS_SESSION_BUS_ADDRESS
fail() {
  echo "try-local-e2e: FAIL: $*" >&2
  echo "--- $log (tail)" >&2
  tail -n 20 "$log" >&2 2>/dev/null
  if [ -n "$program_log" ]; then
    echo "--- $program_log (tail)" >&2
    tail -n 80 "$program_log" >&2 2>/dev/null
  fi
  exit 1
}
ours() {  # the trial's programs, by the mark they inherit
  local pid
  for pid in $(pgrep -x wispertail 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -q "^WISPERTAIL_TRIAL=${trial:-/nonexistent}$" && echo "$pid"
  done
  return 0
}
cleanup() {
  if [ -n "$trial_pid" ] && kill -0 "$trial_pid" 2>/dev/null; then
    kill -TERM "$trial_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$trial_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$trial_pid" 2>/dev/null
  fi
  for pid in $(ours); do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  local i
  for ((i = 0; i < limit * 10; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
log_has() { grep -qF -- "$1" "$program_log"; }
click() {  # click TEXT: the showing button of that text, at its centre
  # Clicked where the look that found it saw it: a second look may miss a button that is
  # there (a walk of the accessibility tree can fail on a busy machine), so a miss only
  # means looking again, for up to 30 s.
  local rect i
  for ((i = 0; i < 300; i++)); do
    if rect=$("$button" rect "$1" 2>/dev/null); then
      read -r x y w h <<<"$rect"
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on '$1'"
      return 0
    fi
    sleep 0.1
  done
  fail "no button '$1'"
}
on_permissions() { "$button" rect "Check Status" || "$button" rect "Restart Now" || "$button" rect "Continue"; }
a11y_enabled() {  # a11y_enabled true|false: the desktop's accessibility switch
  DBUS_SESSION_BUS_ADDRESS=$desktop_bus dbus-send --session --print-reply=literal --reply-timeout=10000 \
    --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status \
    string:IsEnabled variant:boolean:"$1" >/dev/null
}

# --- no display: said at once, before anything is built (the build folder does not exist)
nodisplay=$(cd "$work" && HOME="$home" env -u DISPLAY "$repo/scripts/try-local" "$work/no-build" 2>&1)
[ $? = 1 ] || fail "without a display try-local did not fail"
[ "$nodisplay" = "try-local: needs an X11 desktop session (DISPLAY is not set)" ] ||
  fail "without a display try-local said: $nodisplay"

# --- beside the user's own Wispertail on this desktop: said, and nothing started
user="$work/user"
mkdir -p "$user"
env HOME="$user" XDG_CONFIG_HOME="$user/config" XDG_DATA_HOME="$user/data" XDG_CACHE_HOME="$user/cache" \
  XDG_STATE_HOME="$user/state" "$build/wispertail" >"$work/user.log" 2>&1 &
user_pid=$!
users_program() { [ "$(cat "/proc/$user_pid/comm" 2>/dev/null)" = wispertail ]; }
wait_for 10 users_program || fail "the user's Wispertail did not start"
# Bounded: a trial that starts runs until it is stopped.
beside=$(cd "$work" && HOME="$home" timeout 60 "$repo/scripts/try-local" "$build" 2>&1)
[ $? = 1 ] || fail "beside a running Wispertail try-local did not stop: $beside"
grep -qF "try-local: Wispertail already runs on this desktop (process $user_pid)" <<<"$beside" ||
  fail "beside a running Wispertail try-local said: $beside"
grep -qF "trial folder" <<<"$beside" && fail "beside a running Wispertail the trial started: $beside"
kill -TERM "$user_pid"
wait "$user_pid"

# --- a build that fails: said, with the end of its output, on the terminal
failed=$(cd "$work" && HOME="$home" timeout 120 "$repo/scripts/try-local" "$work/not-a-build" 2>&1)
[ $? = 1 ] || fail "a failed build did not stop try-local: $failed"
grep -q "^try-local: building $work/not-a-build first .*; its output goes to .*/build.log$" <<<"$failed" ||
  fail "the build was not announced: $failed"
grep -qF "try-local: the build failed; the end of its output:" <<<"$failed" || fail "the failed build was not said: $failed"
grep -qF "$work/not-a-build is not a directory" <<<"$(sed -n '/the build failed/,$p' <<<"$failed")" ||
  fail "the end of the build's output is not shown: $failed"
[ "$(tail -n 1 <<<"$failed")" = "try-local: the trial has ended; its folder and logs are removed" ] ||
  fail "the failed trial did not say it ended: $failed"

# --- sound: "mic" sink, its monitor the default source (the dictation's input)
pactl load-module module-null-sink sink_name=mic rate=16000 channels=1 norewinds=1 >/dev/null || fail "no mic sink"
pactl set-default-source mic.monitor || fail "mic.monitor cannot be the default source"
espeak-ng -w "$work/clip.wav" "Please write down the meeting notes for tomorrow morning" || fail "espeak-ng"
a11y_enabled false || fail "the desktop's accessibility could not be switched off"

# --- the trial, as a user starts it
(
  export HOME="$home"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  exec "$repo/scripts/try-local" "$build"
) >"$log" 2>&1 &
trial_pid=$!
trial_named() { grep -q '; trial folder ' "$log"; }
wait_for 60 trial_named || fail "try-local did not start"
trial=$(sed -n 's/^try-local: stand-in service at .*; trial folder //p' "$log")
[ -d "$trial" ] || fail "no trial folder"
grep -qxF "try-local: the program's log is $trial/program.log" "$log" || fail "the trial does not say where its log is"
program_log="$trial/program.log"
# The desktop's accessibility bus stays the desktop's: the trial's program shows its
# buttons there, and the trial's own switch never takes the display's over.
desktop_a11y=$(xprop -root AT_SPI_BUS 2>/dev/null)

a11y_kept() { [ "$(xprop -root AT_SPI_BUS 2>/dev/null)" = "$desktop_a11y" ]; }

# ===== a first start: the sign-in window, then the wizard on its first step
wait_for 30 log_has "🚀 FIRST LAUNCH: Showing Login Window before Onboarding" || fail "no first launch"
close_sign_in() { "$button" close "Sign In"; sleep 0.5; log_has "🔄 Login dismissed/completed - Proceeding to Onboarding"; }
wait_for 20 close_sign_in || fail "the sign-in window could not be closed"
log_has "🔄 Resuming onboarding after restart" && fail "the wizard skipped its first steps"
click "Start Now"

# ===== the browser route against the stand-in started with --token
click "Continue with Google"
wait_for 30 log_has "🔗 Received URL: wispertail://auth" || fail "the browser's link did not reach the program"
wait_for 30 log_has "🌐 Onboarding: Loaded system defaults" || fail "the browser sign-in did not reach the profile"
log_has "Invalid or expired API token" && fail "the stand-in refused its own token"
click "Continue"
wait_for 30 log_has "✅ UserSettings: Successfully synced user settings" || fail "the profile was not synced"
wait_for 30 on_permissions || fail "no permissions step"

# ===== accessibility turned on here takes "Restart Now", which stays inside the trial
click "Allow"
# The first grant brings the notice over the step, the one place that offers the restart.
wait_for 20 log_has "📢 Showing restart alert..." || fail "no restart notice"
click "Restart Now"
wait_for 20 log_has "🔄 User chose to restart now" || fail "the notice's Restart Now did not restart"
wait_for 20 log_has "💾 LaunchContext: Saved context 'onboardingPermissions' step 'permissions'" || fail "no context saved"
wait_for 30 log_has "🔄 Restart Resume: Jumping directly to step 'permissions'" ||
  fail "the relaunched program did not resume the wizard"
[ -d "$trial" ] || fail "the restart ended the trial"
# The old program ends after it started the new one: counted once it has.
one_program() { [ "$(ours | wc -l)" = 1 ]; }
wait_for 20 one_program || fail "not exactly one program of the trial runs: $(ours | tr '\n' ' ')"
wait_for 30 on_permissions || fail "the relaunched program is not on the permissions step"
click "Continue"

# ===== a first dictation, on the trial's bus, keyring and stand-in
wait_for 20 "$button" rect "Skip" || fail "no key test"
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "keyboard monitoring did not start"
keycode=105  # Right Control
if xmodmap -pke | grep -q 'XF86Fn'; then keycode=$(xmodmap -pke | awk '/XF86Fn/{print $2; exit}'); fi
recordings=$(grep -c "Step 5: Muted, Waveform Shown & Recording Started" "$program_log")
recording_started() { [ "$(grep -c "Step 5: Muted, Waveform Shown & Recording Started" "$program_log")" -gt "$recordings" ]; }
xdotool keydown $keycode
wait_for 15 recording_started || { xdotool keyup $keycode; fail "no recording"; }
paplay --device=mic "$work/clip.wav" || fail "paplay"
xdotool keyup $keycode
wait_for 40 log_has "🎯 Onboarding: Test transcription received (<22 chars>)" ||
  fail "the stand-in's text did not reach the key test"

# ===== the terminal: the trial's few lines, none of the program's log
others=$(grep -v '^try-local: ' "$log")
[ -z "$others" ] || fail "the terminal holds more than the trial's lines: $(head -n 5 <<<"$others")"
[ "$(wc -l <"$log")" -le 4 ] || fail "the terminal holds $(wc -l <"$log") lines"

# ===== ended as by Ctrl+C (TERM takes the same way; a job started here ignores INT):
# nothing of the trial stays, nothing was written under HOME
kill -TERM "$trial_pid"
trial_ended() { ! kill -0 "$trial_pid" 2>/dev/null; }
wait_for 30 trial_ended || fail "try-local did not end"
wait "$trial_pid"
trial_pid=""
program_log=""
[ "$(tail -n 1 "$log")" = "try-local: the trial has ended; its folder and logs are removed" ] ||
  fail "the trial did not say it ended"
[ -z "$(ours)" ] || fail "a program of the trial outlived it"
a11y_kept || fail "the display's accessibility bus was changed: $(xprop -root AT_SPI_BUS)"
[ ! -e "$trial" ] || fail "the trial folder was left behind"
left=$(find "$home" -mindepth 1 | head -n 20)
[ -z "$left" ] || fail "written under HOME: $left"
echo "try-local-e2e: PASS"
