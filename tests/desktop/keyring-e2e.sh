#!/usr/bin/env bash
# The keyring that keeps the sign-in, as a signed-in user meets it, in the private desktop of
# run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/keyring-e2e.sh build/ci/wispertail \
#       build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button build/ci/tests/wt_atspi_tree
# 1. Locked, its unlock prompt cancelled: "Keyring Locked" with Try Again; the token stays in the
#    keyring; the key says "Keyring Locked"; the tray offers to try the keyring again, and
#    answering the prompt then signs in.
# 2. Stopped (SIGSTOP) at start: "Keyring Not Answering"; once it goes on, signed in.
# 3. Stopped during a sign-in: the callout says the keyring is asking, not "Sign In Successful!",
#    which comes once the keyring kept the token.
# 4. A new keyring's password prompt cancelled: "Sign-In Not Saved" says so and how to sign in
#    again, without the keyring's D-Bus words.
# Every check waits for its condition; nothing relies on a fixed pause.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3"); tree=$(realpath "$4")
work=$(mktemp -d /tmp/wt-keyring.XXXXXX)
token="wt-keyring-token-0123456789abcdef-$$"
pids=()
program_pid=""
keyring_pid=""
log=""
fail() {
  echo "keyring-e2e: FAIL: $*" >&2
  [ -n "$keyring_pid" ] && kill -CONT "$keyring_pid" 2>/dev/null
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/keyring-failure.png" 2>/dev/null
  for f in "$work"/program*.log; do echo "--- $f (tail)" >&2; tail -n 40 "$f" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
  [ -n "$keyring_pid" ] && kill -CONT "$keyring_pid" 2>/dev/null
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
shown() { "$button" shown "$1"; }
# The alert's texts: its window as the accessibility bus shows it.
alert_says() { "$tree" window "Wispertail" 2>/dev/null | grep -qF -- "$1"; }
alert_gone() { ! "$tree" window "Wispertail" >/dev/null 2>&1; }

# --- the keyring: its process, its prompts, what it holds
secrets() {  # secrets METHOD ARGS...: a call to the Secret Service
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.freedesktop.secrets /org/freedesktop/secrets "$@"
}
keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '{print $2}')
[ -n "$keyring_pid" ] || fail "no keyring process"
held_item() {  # held_item unlocked|locked: the token's item is in that list of the Secret Service's search
  secrets org.freedesktop.Secret.Service.SearchItems dict:string:string:"server","com.wispertail.app","user","api_token" \
    >"$work/search" || return 1
  python3 - "$1" "$work/search" <<'PY'
import sys
text = open(sys.argv[2]).read().split("array [")
lists = [part.split("]")[0] for part in text[1:3]]
want = lists[0 if sys.argv[1] == "unlocked" else 1]
sys.exit(0 if "/org/freedesktop/secrets/collection/" in want else 1)
PY
}
prompt_window() {  # the keyring's prompt: a mapped dialog of gcr-prompter (its titles vary)
  local w info
  for w in $(xdotool search --classname gcr-prompter 2>/dev/null); do
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    [ "$(awk '/Width:/{print $2}' <<<"$info")" -gt 100 ] && { echo "$w"; return 0; }
  done
  return 1
}
prompt=""
wait_prompt() {  # wait_prompt WHAT: sets $prompt
  wait_for 30 prompt_window || fail "no keyring prompt ($1)"
  prompt=$(prompt_window)
}
cancel_prompt() { xdotool windowactivate --sync "$prompt" key Escape; }

# --- the program
start_program() {  # start_program NAME
  log="$work/program-$1.log"
  "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}
# Account requests with a token, as the stand-in recorded them; it accepts only $token.
bearer_requests() { grep '"/api/user"' "$work/requests" 2>/dev/null | grep -ci '"authorization"'; }
tray_icon() {  # "x y" of the icon's centre, embedded in the tray's panel
  xwininfo -root -tree 2>/dev/null | awk '/\("wispertail" "Wispertail"\)/ {
      split($(NF-1), size, "x"); split($NF, at, "+");
      if (size[1] < 64 && size[2] < 64) { print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit } }'
}

"$service" --token "$token" --record "$work/requests" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")
validated() { [ "$(bearer_requests)" -gt "$1" ]; }

mkdir -p "$XDG_CONFIG_HOME/Wispertail"
cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "APIToken":{"text":"$token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2}
},"large":[]}
JSON

# ===== 0. a signed-in user: the program moves the token into the keyring
start_program moved
wait_for 40 log_has "✅ API token loaded successfully" || fail "the token was not loaded"
wait_for 10 held_item unlocked || fail "the keyring does not hold the token"
stop_program
grep -q "$token" "$settings" && fail "the token stayed in the settings file"

# ===== 1. locked, the unlock prompt cancelled
secrets org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null ||
  fail "the keyring could not be locked"
held_item locked || fail "the token is not in the locked keyring"
start_program locked
wait_prompt "unlock"
cancel_prompt
wait_for 20 alert_says "Keyring Locked" || fail "no Keyring Locked alert"
alert_says "which is locked, so Wispertail cannot read it" || fail "the alert does not say the keyring is locked"
log_has "No persisted token found on startup" && fail "a locked keyring was read as no token"
held_item locked || fail "the token left the keyring"
window_up() { xdotool search --name "^Sign In$" >/dev/null 2>&1; }
window_up && fail "the Sign In window opened for a signed-in user"
# Try Again asks again; cancelled again, the alert comes back.
click "Try Again"
wait_for 20 alert_gone || fail "Try Again did not answer the alert"
wait_prompt "unlock"
cancel_prompt
wait_for 20 alert_says "Keyring Locked" || fail "no Keyring Locked alert after the second cancel"
click "Later"
wait_for 20 alert_gone || fail "Later did not answer the alert"
# The trigger key (Right Control) says why nothing records.
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "no key monitoring"
xdotool keydown 105 && sleep 0.2 && xdotool keyup 105
wait_for 10 log_has "🚫 No API Key yet: the keyring has not given the stored token" ||
  fail "the key did not say the keyring holds the token"
log_has "🚫 No API Key: Cannot start recording" && fail "the key said API Key Required"
[ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/keyring-locked-key.png"
# The tray's first entry tries the keyring again (no Sign In...); its prompt answered, signed in.
before=$(bearer_requests)
wait_for 20 tray_icon || fail "no tray icon"
read -r x y <<<"$(tray_icon)"
try_from_tray() {
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5  # the menu maps; a try that comes too early is repeated
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/keyring-locked-tray.png"
  xdotool key Down Return
  wait_for 5 prompt_window && return 0
  xdotool key Escape
  return 1
}
wait_for 30 try_from_tray || fail "the tray's first entry did not ask the keyring again"
window_up && fail "the tray offered Sign In... for a signed-in user"
prompt=$(prompt_window)
# The user takes their time: past the read's wait, the keyring is seen to be asking them.
wait_for 30 log_has "the keyring answers but has not given the token yet" || fail "the prompt's wait was not seen"
log_has "Keyring Not Answering" && fail "a keyring asking its user was called not answering"
xdotool windowactivate --sync "$prompt" type test-pw
xdotool windowactivate --sync "$prompt" key Return
wait_for 20 held_item unlocked || fail "the keyring was not unlocked"
wait_for 20 validated "$before" || fail "the token read after the unlock was not used"

# ===== 2. stopped at start
stop_program
kill -STOP "$keyring_pid" || fail "the keyring could not be stopped"
start_program stopped
wait_for 30 alert_says "Keyring Not Answering" || fail "no Keyring Not Answering alert"
alert_says "does not answer, so Wispertail cannot read your sign-in yet" || fail "the alert does not say why"
log_has "No persisted token found on startup" && fail "a silent keyring was read as no token"
window_up && fail "the Sign In window opened while the keyring was silent"
before=$(bearer_requests)
kill -CONT "$keyring_pid"
wait_for 30 validated "$before" || fail "the token was not used once the keyring answered"
click "Later"
wait_for 20 alert_gone || fail "Later did not answer the alert"

# ===== 3. stopped during a sign-in
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
kill -STOP "$keyring_pid" || fail "the keyring could not be stopped"
before=$(bearer_requests)
"$program" "wispertail://auth?token=$token" >"$work/program-link.log" 2>&1
wait_for 20 validated "$before" || fail "the sign-in did not reach the service"
wait_for 20 shown "Signed in. Answer the keyring's window to keep your sign-in." ||
  fail "no word that the keyring is asking"
shown "Sign In Successful!" && fail "Sign In Successful! showed while the token waited for the keyring"
kill -CONT "$keyring_pid"
wait_for 20 shown "Sign In Successful!" || fail "no Sign In Successful! once the keyring kept the token"

# ===== 4. a new keyring's password prompt cancelled
secrets_at() { dbus-send --session --print-reply --reply-timeout=5000 --dest=org.freedesktop.secrets "$@"; }
secrets_at /org/freedesktop/secrets/collection/login org.freedesktop.Secret.Collection.Delete >"$work/delete" ||
  fail "the keyring's collection could not be removed"
"$program" "wispertail://auth?token=$token" >"$work/program-link2.log" 2>&1
wait_prompt "new keyring"
cancel_prompt
wait_for 30 alert_says "Sign-In Not Saved" || fail "no Sign-In Not Saved alert"
alert_says "the system keyring's window was cancelled" || fail "the alert does not say the prompt was cancelled"
alert_says "Object does not exist" && fail "the alert shows the keyring's D-Bus text"
alert_says "Start a keyring" && fail "the alert tells to start a keyring that runs"
alert_says "Sign Out, then Sign In" || fail "the alert does not say how to sign in again"
click "OK"
stop_program
echo "keyring-e2e: PASS"
