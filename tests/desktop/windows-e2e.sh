#!/usr/bin/env bash
# The real program's windows as the window manager gets them, in the private desktop of
# run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/windows-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# 1. The History window ("Open in Window") and the hotkey capture ("Record Hotkey…") open centred
#    over the settings window.
# 2. Every fixed-size window and alert asks for neither a maximise nor a minimise button nor either
#    function (_MOTIF_WM_HINTS), has one size (WM_NORMAL_HINTS) and cannot be maximised
#    (_NET_WM_ALLOWED_ACTIONS): the hotkey capture, the cursor test window, the wizard, the
#    Sign In window and an alert about no window.
# 3. One close request through the window manager (_NET_CLOSE_WINDOW, as the title bar's button)
#    closes the History window, every time it is opened again, and the settings window on the
#    History and the Debug pane.
# Every check waits for its condition; nothing relies on a fixed pause.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
work=$(mktemp -d /tmp/wt-windows.XXXXXX)
token="wt-windows-token-0123456789abcdef-$$"
pids=()
program_pid=""
log=""
fail() {
  echo "windows-e2e: FAIL: $*" >&2
  for w in $(ours); do
    echo "--- $w '$(title_of "$w")'" >&2
    xprop -id "$w" _MOTIF_WM_HINTS WM_NORMAL_HINTS _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS >&2 2>/dev/null
  done
  for f in "$work"/*.log; do echo "--- $f (tail)" >&2; tail -n 40 "$f" >&2 2>/dev/null; done
  exit 1
}
cleanup() {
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

# --- windows, as the window manager sees them
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*' | while read -r w; do printf '%d\n' "$w"; done
}
pid_of() { xprop -id "$1" _NET_WM_PID 2>/dev/null | awk '{print $3}'; }
title_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
ours() {
  local w
  for w in $(stacking); do
    [ "$(pid_of "$w")" = "$program_pid" ] && [ -n "$(title_of "$w")" ] && echo "$w"
  done
}
window_titled() {
  local w
  for w in $(ours); do [ "$(title_of "$w")" = "$1" ] && { echo "$w"; return 0; }; done
  return 1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
frame_centre() {  # "x y": the centre of the window with its frame (_NET_FRAME_EXTENTS: left right top bottom)
  local info extents x y w h l r t b
  info=$(xwininfo -id "$1") || return 1
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
  [ -n "$extents" ] || return 1
  read -r l r t b <<<"$extents"
  x=$(awk '/Absolute upper-left X/{print $4}' <<<"$info"); y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info")
  w=$(awk '/Width:/{print $2}' <<<"$info"); h=$(awk '/Height:/{print $2}' <<<"$info")
  echo $(((2 * (x - l) + w + l + r) / 2)) $(((2 * (y - t) + h + t + b) / 2))
}
# The frames' centres at most 3 pixels apart: a window not yet shown is placed with the frame of
# the one it belongs to, and the window manager draws a resizable one a handle more (4 pixels).
centred_over() {  # centred_over WINDOW OTHER
  local ax ay bx by
  read -r ax ay <<<"$(frame_centre "$1")" || return 1
  read -r bx by <<<"$(frame_centre "$2")" || return 1
  [ -n "$ax" ] && [ -n "$bx" ] && [ $((ax - bx)) -ge -3 ] && [ $((ax - bx)) -le 3 ] &&
    [ $((ay - by)) -ge -3 ] && [ $((ay - by)) -le 3 ]
}
# What is wrong with a fixed-size window as the window manager gets it; nothing when all is well.
fixed_window_problems() {  # fixed_window_problems WINDOW
  local motif normal actions
  motif=$(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p')
  normal=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null)
  actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
  python3 - "$motif" "$normal" "$actions" <<'PY'
import re, sys
motif, normal, actions = sys.argv[1:4]
problems = []
fields = [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", motif)]
if len(fields) < 3:
    problems.append("no _MOTIF_WM_HINTS: the window manager offers every button")
else:
    flags, functions, decorations = fields[:3]
    # Motif: functions 1 all, 8 minimise, 16 maximise; decorations 1 all, 32 minimise, 64 maximise.
    if not flags & 1 or functions & 1:
        problems.append("every function allowed (functions %#x)" % functions)
    elif functions & (8 | 16):
        problems.append("minimise or maximise among the functions (%#x)" % functions)
    if not flags & 2 or decorations & 1:
        problems.append("every decoration (decorations %#x)" % decorations)
    elif decorations & (32 | 64):
        problems.append("a minimise or maximise button among the decorations (%#x)" % decorations)
least = re.search(r"minimum size: (\d+) by (\d+)", normal)
most = re.search(r"maximum size: (\d+) by (\d+)", normal)
if not least or not most or least.groups() != most.groups():
    problems.append("not one size: %s" % " ".join(normal.split()))
if "MAXIMIZE" in actions:
    problems.append("the window manager allows maximising")
print("; ".join(problems))
PY
}
check_fixed() {  # check_fixed TITLE
  local w problems
  wait_for 30 window_titled "$1" || fail "no window '$1'"
  w=$(window_titled "$1")
  wait_for 10 viewable "$w" || fail "'$1' is not mapped"
  problems=$(fixed_window_problems "$w")
  [ -z "$problems" ] || fail "'$1': $problems"
}
click_in_window() {  # click_in_window WINDOW TEXT: scrolls the pane until the button shows inside the window
  local info top bottom left width rect i
  info=$(xwininfo -id "$1")
  top=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info"); left=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
  bottom=$((top + $(awk '/Height:/{print $2}' <<<"$info"))); width=$(awk '/Width:/{print $2}' <<<"$info")
  for ((i = 0; i < 40; i++)); do
    if rect=$("$button" rect "$2" 2>/dev/null); then
      read -r x y w h <<<"$rect"
      if [ "$y" -ge "$top" ] && [ $((y + h)) -le "$bottom" ]; then
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 || fail "click on '$2'"
        return 0
      fi
    fi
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
forget_user() {
  secret-tool clear server com.wispertail.app user api_token 2>/dev/null || true
  rm -rf "$XDG_CONFIG_HOME/Wispertail" "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail" \
         "$HOME/.local/state/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
}
write_settings() {  # write_settings EXTRA-JSON-MEMBERS
  forget_user
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"}$1
},"large":[]}
JSON
}
signed_in_settings() {  # a signed-in user with the debug options, opening Settings on TAB
  write_settings ",
 \"APIToken\":{\"text\":\"$token\"},
 \"HasLaunchedBefore\":{\"bool\":true},
 \"onboardingCompleted\":{\"bool\":true},
 \"HotkeyMigrationVersion\":{\"int\":2},
 \"context_email\":{\"text\":\"debug@example.com\"},
 \"debug_options_address\":{\"text\":\"debug@example.com\"},
 \"pending_settings_tab\":{\"text\":\"$1\"}"
}
open_settings_on() {  # open_settings_on TAB: sets $settings_window
  signed_in_settings "$1"
  start_program "settings-$1"
  wait_for 30 window_titled "Wispertail Settings" || fail "no settings window on $1"
  settings_window=$(window_titled "Wispertail Settings")
  wait_for 10 viewable "$settings_window" || fail "the settings window is not mapped"
  wait_for 30 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
}

# --- stand-in service
"$service" --token "$token" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# ===== 1. windows that belong to the settings window open over it
open_settings_on "History"
wait_for 20 "$button" rect "Open in Window" || fail "no History pane"
click_in_window "$settings_window" "Open in Window"
wait_for 20 window_titled "Wispertail History" || fail "no History window"
history=$(window_titled "Wispertail History")
wait_for 10 viewable "$history" || fail "the History window is not mapped"
wait_for 10 centred_over "$history" "$settings_window" ||
  fail "the History window at centre $(frame_centre "$history"), the settings window's $(frame_centre "$settings_window")"
stop_program

open_settings_on "Keyboard Shortcuts"
wait_for 20 "$button" rect "Record Hotkey…" || fail "no Keyboard Shortcuts pane"
click_in_window "$settings_window" "Record Hotkey…"
check_fixed "Hotkey Settings"
capture=$(window_titled "Hotkey Settings")
wait_for 10 centred_over "$capture" "$settings_window" ||
  fail "the hotkey window at centre $(frame_centre "$capture"), the settings window's $(frame_centre "$settings_window")"
stop_program

# ===== 2. fixed-size windows and alerts
open_settings_on "Screen Intelligence"
wait_for 20 "$button" rect "Open Cursor Test Window" || fail "no cursor test button (debug options)"
click_in_window "$settings_window" "Open Cursor Test Window"
check_fixed "Cursor Intelligence Test"
stop_program

write_settings ""
start_program first
check_fixed "Welcome to Wispertail"
check_fixed "Sign In"
stop_program

forget_user
printf '{"domain":"com.wispertail.app","values":{"service_base_url":{"te' >"$settings"
start_program damaged
wait_for 30 log_has "🔔 Alert: Settings File Was Damaged" || fail "no alert for the damaged settings"
check_fixed "Wispertail"
stop_program

# ===== 3. a window goes on the first close request
gone() { ! window_titled "$1"; }
close_once() {  # close_once TITLE WHAT: one request, and the window is gone
  "$button" close "$1" || fail "no window '$1' to close ($2)"
  wait_for 15 gone "$1" || fail "'$1' ($2) is still open 15 s after one close request"
}
open_settings_on "History"
for round in 1 2 3 4 5 6; do
  wait_for 20 "$button" rect "Open in Window" || fail "no History pane"
  click_in_window "$settings_window" "Open in Window"
  wait_for 20 window_titled "Wispertail History" || fail "no History window (opening $round)"
  wait_for 10 viewable "$(window_titled "Wispertail History")" || fail "the History window is not mapped"
  close_once "Wispertail History" "opening $round"
done
close_once "Wispertail Settings" "History pane"
stop_program
open_settings_on "Debug"
wait_for 20 "$button" rect "Generate Performance Report" || fail "no Debug pane"
close_once "Wispertail Settings" "Debug pane"
stop_program
echo "windows-e2e: all checks passed"
