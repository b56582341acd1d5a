#!/usr/bin/env bash
# The real program's alerts and windows as a user meets them, in the private desktop
# of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/alerts-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# 1. A first start: the Sign In window is above the wizard, in the taskbar, and goes
#    when the token is validated in the wizard; the wizard does not float.
# 2. A damaged settings file: its alert (about no window) is mapped, on screen and
#    above every window of ours, also the wizard that opens after it; OK answers it.
# 3. Settings on Debug: "Generate Performance Report" shows its alert above the settings
#    window; "Copy to Clipboard" answers it and copies the report.
# 4. Settings on General: choosing another profession asks first; "Change" stores it.
# 5. A history file cut off in the middle: its alert tells where it went; the records that
#    still read are in the fresh history, the file itself kept aside as it was.
# 6. A history file a newer version wrote: its alert; the file is left as it is, never set aside.
# Every check waits for its condition; nothing relies on a fixed pause.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
tree="$(dirname "$button")/wt_atspi_tree"
work=$(mktemp -d /tmp/wt-alerts.XXXXXX)
token="wt-alerts-token-0123456789abcdef-$$"
pids=()
program_pid=""
log=""
fail() {
  echo "alerts-e2e: FAIL: $*" >&2
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/failure.png" 2>/dev/null
  echo "--- stacking (bottom to top)" >&2
  for w in $(stacking); do echo "  $w $(xprop -id "$w" _NET_WM_PID WM_NAME 2>/dev/null | tr '\n' ' ')" >&2; done
  echo "--- windows of the program" >&2
  for w in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    echo "  $w $(xwininfo -id "$w" 2>/dev/null | grep 'Map State') $(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" >&2
  done
  for f in "$work"/program*.log; do echo "--- $f (tail)" >&2; tail -n 60 "$f" >&2 2>/dev/null; done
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

# --- windows, as the window manager sees them
stacking() {  # client windows, bottom to top, in decimal
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*' | while read -r w; do
    printf '%d\n' "$w"
  done
}
pid_of() { xprop -id "$1" _NET_WM_PID 2>/dev/null | awk '{print $3}'; }
title_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
ours() {  # our managed windows with a title (not the overlays and callouts), bottom to top
  local w
  for w in $(stacking); do
    [ "$(pid_of "$w")" = "$program_pid" ] && [ -n "$(title_of "$w")" ] && echo "$w"
  done
}
window_titled() {  # window_titled TITLE: the managed window of ours with that title
  local w
  for w in $(ours); do [ "$(title_of "$w")" = "$1" ] && { echo "$w"; return 0; }; done
  return 1
}
states_of() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
on_screen() {  # viewable and wholly inside the screen
  local info x y w h sw sh
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  grep -q 'Map State: IsViewable' <<<"$info" || return 1
  x=$(awk '/Absolute upper-left X/{print $4}' <<<"$info"); y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info")
  w=$(awk '/Width:/{print $2}' <<<"$info"); h=$(awk '/Height:/{print $2}' <<<"$info")
  read -r sw sh < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ]
}
top_of_ours_is() { [ "$(ours | tail -n 1)" = "$1" ]; }
above() {  # above A B: A lies above B in the stacking
  local list ia ib
  list=$(stacking)
  ia=$(grep -nx "$1" <<<"$list" | cut -d: -f1); ib=$(grep -nx "$2" <<<"$list" | cut -d: -f1)
  [ -n "$ia" ] && [ -n "$ib" ] && [ "$ia" -gt "$ib" ]
}
# An alert: the message box of ours, titled "Wispertail".
alert_window() { window_titled "Wispertail"; }
alert_gone() { ! window_titled "Wispertail"; }
alert=""
check_alert_on_top() {  # check_alert_on_top WHAT: sets $alert, mapped, on screen and topmost of ours
  wait_for 20 alert_window || fail "$1: no alert window is managed"
  alert=$(alert_window)
  wait_for 10 on_screen "$alert" || fail "$1: the alert is not on screen"
  wait_for 10 top_of_ours_is "$alert" || fail "$1: the alert is not above every window of ours"
}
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
click_in_window() {  # click_in_window WINDOW TEXT [MINX]: scrolls the pane until the button shows inside the window
  local info top bottom left width rect i
  info=$(xwininfo -id "$1")
  top=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info"); left=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
  bottom=$((top + $(awk '/Height:/{print $2}' <<<"$info"))); width=$(awk '/Width:/{print $2}' <<<"$info")
  for ((i = 0; i < 40; i++)); do
    if rect=$("$button" rect "$2" ${3:+"$3"} 2>/dev/null); then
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
  fail "no button '$2' could be brought into view"
}
start_program() {  # start_program NAME
  log="$work/$1.log"
  "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
}
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}
write_settings() {  # write_settings EXTRA-JSON-MEMBERS
  rm -rf "$XDG_CONFIG_HOME/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"}$1
},"large":[]}
JSON
}
signed_in_settings() {  # a user who finished onboarding, signed in, opening Settings on TAB
  write_settings ",
 \"APIToken\":{\"text\":\"$token\"},
 \"HasLaunchedBefore\":{\"bool\":true},
 \"onboardingCompleted\":{\"bool\":true},
 \"HotkeyMigrationVersion\":{\"int\":2},
 \"context_email\":{\"text\":\"debug@example.com\"},
 \"debug_options_address\":{\"text\":\"debug@example.com\"},
 \"pending_settings_tab\":{\"text\":\"$1\"}"
}

# --- stand-in service
"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# ===== 1. first start: the Sign In window and the wizard
write_settings ""
start_program program-first
wait_for 30 window_titled "Sign In" || fail "no Sign In window"
wait_for 30 window_titled "Welcome to Wispertail" || fail "no wizard window"
sign_in=$(window_titled "Sign In"); wizard=$(window_titled "Welcome to Wispertail")
wait_for 10 on_screen "$sign_in" || fail "the Sign In window is not on screen"
wait_for 10 above "$sign_in" "$wizard" || fail "the wizard covers the Sign In window"
states_of "$sign_in" | grep -q _NET_WM_STATE_SKIP_TASKBAR && fail "the Sign In window has no taskbar entry"
states_of "$wizard" | grep -q _NET_WM_STATE_ABOVE && fail "the wizard floats above other windows"
# Signing in in the wizard closes the Sign In window. It is moved aside so the wizard's
# buttons are not under it.
wait_for 10 log_has "🪟 Sign-in: kept above the wizard" || fail "the Sign In window was not placed over the wizard"
sign_in=$(window_titled "Sign In")
moved_aside() {
  xdotool windowmove "$sign_in" 0 40
  [ "$(xwininfo -id "$sign_in" | awk '/Absolute upper-left X/{print $4}')" -lt 100 ]
}
wait_for 10 moved_aside || fail "the Sign In window could not be moved aside"
click "Start Now"
printf %s "$token" | xclip -quiet -selection clipboard -i &
xclip_pid=$!
pids+=($xclip_pid)
wait_for 10 log_has "✅ Connected onboarding to KeyboardMonitor" || fail "the wizard did not connect"
token_step() { "$button" rect "Get your API key here"; }
wait_for 20 token_step || fail "no token step"
paste_token
click "Validate"
wait_for 20 log_has "🔑 Signed in elsewhere: the sign-in window closes" || fail "the Sign In window stayed after the sign-in"
sign_in_gone() { ! window_titled "Sign In"; }
wait_for 10 sign_in_gone || fail "the Sign In window is still managed"
stop_program
kill "$xclip_pid" 2>/dev/null
# The next scenes start as a new user again.
secret-tool clear server com.wispertail.app user api_token 2>/dev/null || true
rm -rf "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail" "$HOME/.local/state/Wispertail"

# ===== 2. an alert about no window, over the wizard that opens after it
mkdir -p "$XDG_CONFIG_HOME/Wispertail"
printf '{"domain":"com.wispertail.app","values":{"service_base_url":{"te' >"$settings"
start_program program-damaged
wait_for 30 log_has "🔔 Alert: Settings File Was Damaged" || fail "no alert for the damaged settings"
check_alert_on_top "damaged settings"
wait_for 30 window_titled "Welcome to Wispertail" || fail "no wizard after the damaged settings"
wizard=$(window_titled "Welcome to Wispertail")
wait_for 10 above "$alert" "$wizard" || fail "the wizard covers the damaged-settings alert"
# The wizard raises itself once more on its next turn; the alert stays the top one.
wait_for 10 log_has "✅ Connected onboarding to KeyboardMonitor" || fail "the wizard did not connect"
top_of_ours_is "$alert" || fail "the wizard came above the damaged-settings alert"
click "OK"
wait_for 10 alert_gone || fail "OK did not answer the damaged-settings alert"
stop_program
rm -rf "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail" "$HOME/.local/state/Wispertail"

# ===== 3. the Debug pane's report and its copy
signed_in_settings "Debug"
start_program program-debug
wait_for 30 window_titled "Wispertail Settings" || fail "no settings window on Debug"
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
settings_window=$(window_titled "Wispertail Settings")
wait_for 20 "$button" rect "Generate Performance Report" || fail "no Debug pane"
click_in_window "$settings_window" "Generate Performance Report"
wait_for 20 log_has "🔔 Alert: Performance Report" || fail "the report alert was not asked for"
check_alert_on_top "performance report"
above "$alert" "$(window_titled "Wispertail Settings")" || fail "the report alert is under the settings window"
click "Copy to Clipboard"
copied() { xclip -o -selection clipboard 2>/dev/null | grep -q "Threads:"; }
wait_for 10 copied || fail "Copy to Clipboard did not copy the report"
wait_for 10 alert_gone || fail "the report alert stayed after its answer"
stop_program

# ===== 4. a profession choice in General asks first
signed_in_settings "General"
start_program program-general
wait_for 30 window_titled "Wispertail Settings" || fail "no settings window on General"
wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
settings_window=$(window_titled "Wispertail Settings")
# The pane's "General" profession button, right of the sidebar's "General" row.
pane_left=$(( $(xwininfo -id "$settings_window" | awk '/Absolute upper-left X/{print $4}') + 300 ))
wait_for 20 "$button" rect "General" "$pane_left" || fail "no profession button in General"
# The windows of ours that show, one a line; a popup menu is not on the accessibility bus, so
# its window is how a test knows that it shows: one of ours that did not show before.
shown_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | sort; }
window_added() { [ -n "$(comm -13 <(printf '%s\n' "$1") <(shown_windows))" ]; }  # window_added BEFORE
before=$(shown_windows)
click_in_window "$settings_window" "General" "$pane_left"
# The keys go to the menu once it shows.
wait_for 20 window_added "$before" || fail "the profession button opened no menu"
xdotool key Down Down Return
wait_for 20 log_has "🔔 Alert: Change Profession?" || fail "choosing a profession asked nothing"
check_alert_on_top "profession"
click "Change"
profession_stored() {
  python3 - "$settings" <<'PY'
import json, sys
v = json.load(open(sys.argv[1]))["values"].get("SelectedProfession", {}).get("text", "general")
assert v != "general"
PY
}
wait_for 10 profession_stored || fail "the confirmed profession was not stored"
wait_for 10 alert_gone || fail "the profession alert stayed after its answer"
stop_program

# ===== 5. a history file that does not read
history="$XDG_CONFIG_HOME/Wispertail/history.sqlite"
make_history() {  # make_history USER-VERSION: 301 records, U1 the oldest
  python3 - "$history" "$1" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("CREATE TABLE records (position INTEGER PRIMARY KEY, json TEXT NOT NULL);"
                 "CREATE TABLE moved_values (digest TEXT PRIMARY KEY);")
for n in range(1, 302):
    record = {"uid": "U%d" % n, "text": ("words of record %d " % n) * 12, "date": 1000 + n, "duration": 2,
              "model": "m", "language": "English", "mode": "Transcription", "status": "Completed"}
    db.execute("INSERT INTO records VALUES (?, ?)", (n, json.dumps(record)))
db.execute("PRAGMA user_version=%d" % int(sys.argv[2]))
db.commit()
db.close()
PY
}
signed_in_settings "History"
make_history 1 || fail "the history file could not be made"
truncate -s $(( $(stat -c %s "$history") / 2 + 100 )) "$history"
damaged_sum=$(sha256sum <"$history")
start_program program-history-damaged
wait_for 30 log_has "🔔 Alert: History File Could Not Be Read" || fail "no alert for the damaged history"
check_alert_on_top "damaged history"
recovered=$(grep -o 'started a fresh one with the [0-9]* records' "$log" | grep -o '[0-9][0-9]*')
[ "${recovered:-0}" -ge 100 ] || fail "only ${recovered:-no} records were kept of the damaged history"
aside=$(ls "$history".unreadable-* 2>/dev/null | grep -v -- '-wal$\|-shm$' | head -n 1)
[ -n "$aside" ] && [ "$(sha256sum <"$aside")" = "$damaged_sum" ] || fail "the damaged history was not kept as it was"
click "OK"
wait_for 10 alert_gone || fail "OK did not answer the damaged-history alert"
stop_program
kept() {
  python3 - "$history" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
assert db.execute("SELECT count(*) FROM records").fetchone()[0] == int(sys.argv[2])
PY
}
kept "$recovered" || fail "the fresh history does not hold the $recovered records kept"

# ===== 6. a history file a newer version wrote
signed_in_settings "History"
make_history 2 || fail "the newer history file could not be made"
newer_sum=$(sha256sum <"$history")
start_program program-history-newer
wait_for 30 log_has "🔔 Alert: History From a Newer Version" || fail "no alert for the newer version's history"
check_alert_on_top "newer history"
click "OK"
wait_for 10 alert_gone || fail "OK did not answer the newer-history alert"
stop_program
[ "$(sha256sum <"$history")" = "$newer_sum" ] || fail "the newer version's history file was changed"
ls "$history".unreadable-* >/dev/null 2>&1 && fail "the newer version's history was set aside"
echo "alerts-e2e: all checks passed"
