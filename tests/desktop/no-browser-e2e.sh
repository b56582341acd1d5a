#!/usr/bin/env bash
# "Continue with Google" on a desktop where xdg-open starts but finds no browser, in the
# private desktop of run-in-desktop.sh:
#   tests/desktop/run-in-desktop.sh tests/desktop/no-browser-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_button
# 1. xdg-open fails ("no method available"): the Sign In window stays and shows the address with
#    "Copy Address", which copies it.
# 2. xdg-open hands the address on: the Sign In window closes.
# Every check waits for its condition; nothing relies on a fixed pause.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); button=$(realpath "$3")
work=$(mktemp -d /tmp/wt-nobrowser.XXXXXX)
pids=()
program_pid=""
log=""
fail() {
  echo "no-browser-e2e: FAIL: $*" >&2
  [ -n "${WT_E2E_KEEP_DIR:-}" ] && import -window root "$WT_E2E_KEEP_DIR/no-browser-failure.png" 2>/dev/null
  for f in "$work"/program*.log; do echo "--- $f (tail)" >&2; tail -n 40 "$f" >&2 2>/dev/null; done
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
settings="$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json"
window_titled() {  # window_titled TITLE: a managed window of the program with that title
  local w
  for w in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] &&
      xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}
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

"$service" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

# The opener on PATH: it starts, as the real one does, then fails or hands the address on.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
echo "$1" >>"$WT_OPENED"
if [ "$WT_OPENER" = fail ]; then
  echo "xdg-open: no method available for opening '$1'" >&2
  exit 3
fi
exit 0
OPENER
chmod +x "$work/bin/xdg-open"
export WT_OPENED="$work/opened"

first_start() {  # first_start NAME OPENER
  rm -rf "$XDG_CONFIG_HOME/Wispertail" "$HOME/.local/share/Wispertail" "$HOME/.cache/Wispertail"
  mkdir -p "$XDG_CONFIG_HOME/Wispertail"
  cat >"$settings" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"}
},"large":[]}
JSON
  : >"$WT_OPENED"
  log="$work/program-$1.log"
  WT_OPENER=$2 PATH="$work/bin:$PATH" "$program" >"$log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  wait_for 30 window_titled "Sign In" || fail "$1: no Sign In window"
}
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}
opened() { grep -q "/auth/google" "$WT_OPENED"; }

# ===== 1. no browser: the address, and a way to copy it
first_start nobrowser fail
click "Continue with Google"
wait_for 20 opened || fail "xdg-open was not asked to open the sign-in page"
notice() { "$button" shown "No web browser could be opened. Open this address in a browser to sign in:"; }
wait_for 20 notice || fail "no notice that no browser could be opened"
window_titled "Sign In" >/dev/null || fail "the Sign In window closed though no browser opened"
log_has "❌ Sign-in page not opened: no web browser could be started" || fail "the failure is not in the log"
click "Copy Address"
address=$(head -n 1 "$WT_OPENED")
copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$address" ]; }
wait_for 10 copied || fail "Copy Address did not copy '$address'"
stop_program

# ===== 2. a browser: the window goes
first_start browser ok
click "Continue with Google"
wait_for 20 opened || fail "xdg-open was not asked to open the sign-in page"
closed() { ! window_titled "Sign In"; }
wait_for 20 closed || fail "the Sign In window stayed though the browser was opened"
notice && fail "the no-browser notice showed though the browser was opened"
stop_program
echo "no-browser-e2e: PASS"
