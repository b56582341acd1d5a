#!/usr/bin/env bash
# Every settings pane of the real program as a user meets it, in the private desktop of
# run-in-desktop.sh (with a screen larger than the window's largest size):
#   WT_SCREEN_SIZE=1600x1000 tests/desktop/run-in-desktop.sh tests/desktop/settings-panes-e2e.sh \
#       build/ci/wispertail build/ci/tools/local-service/wispertail-local-service build/ci/tests/wt_atspi_tree
# A signed-in user with onboarding done. The tray icon is clicked and "Settings..." chosen; then,
# at the window's default 800 x 600 and again at 1200 x 800, the sidebar is clicked row by row
# (scrolled with the wheel where it is longer than the window) until every pane of both groups
# has shown. Each pane is read over AT-SPI: it opens at its top although the pane before was
# scrolled down with the wheel, nothing of it lies past the window's sides, and its sidebar row shows
# selected. A picture of each lands in build/<preset>/screens/e2e/.
set -u
program=$(realpath "$1"); service=$(realpath "$2"); tree=$(realpath "$3")
work=$(mktemp -d /tmp/wt-panes.XXXXXX)
shots="$(dirname "$program")/screens/e2e"
mkdir -p "$shots"
token="wt-panes-token-$$"
pids=()
fail() {
  echo "settings-panes-e2e: FAIL: $*" >&2
  echo "--- program log (tail)" >&2
  tail -n 40 "$work/program.log" >&2 2>/dev/null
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
log_has() { grep -qF -- "$1" "$work/program.log"; }
title="Wispertail Settings"
# Both groups of the sidebar, as a new profile has them (no Dictionary, no Debug).
panes=("Account" "General" "Microphone" "History" "System" "Styles" "Speech" "Translation" "Screen Intelligence"
       "Offline Transcription" "Actions" "Hands-Free" "Notifications" "AI" "Privacy" "Keyboard Shortcuts"
       "Miscellaneous" "Webhook" "About")

# --- stand-in service and a signed-in profile
"$service" --token "$token" --record "$work/requests.jsonl" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q '^health ' "$work/service.out" || fail "the stand-in service did not start"
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")
mkdir -p "$XDG_CONFIG_HOME/Wispertail"
cat >"$XDG_CONFIG_HOME/Wispertail/com.wispertail.app.json" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "realtime_channel_url":{"text":"${api/http/ws}/app"},
 "APIToken":{"text":"$token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2}
},"large":[]}
JSON

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
program_pid=$!
wait_for 30 log_has "✅ Keyboard monitoring started" || fail "the program did not start"
wait_for 40 log_has "✅ Sequential async initialization complete!" || fail "start-up did not finish"
log_has "🎬 Showing onboarding" && fail "the wizard opened"

# --- tray -> Settings...
tray_icon() {  # "x y" of the icon's centre, embedded in the tray's panel
  xwininfo -root -tree 2>/dev/null | awk '/\("wispertail" "Wispertail"\)/ {
      split($(NF-1), size, "x"); split($NF, at, "+");
      if (size[1] < 64 && size[2] < 64) { print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit } }'
}
wait_for 20 tray_icon || fail "no tray icon"
# The windows of ours that show, one a line; a popup menu is not on the accessibility bus, so
# its window is how a test knows that it shows: one of ours that did not show before.
shown_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | sort; }
window_added() { [ -n "$(comm -13 <(printf '%s\n' "$1") <(shown_windows))" ]; }  # window_added BEFORE
# A popup menu is not on the accessibility bus: its fifth entry is chosen with the keys, as a user may
# ("Language", "Translation", "Microphone", "Recent Transcripts", "Settings..." for a signed-in user),
# once the menu shows.
open_settings() {
  local before
  before=$(shown_windows)
  read -r x y <<<"$(tray_icon)"
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 window_added "$before" || return 1
  xdotool key Down Down Down Down Down Return
  wait_for 10 "$tree" window "$title" 1 && return 0
  xdotool key Escape
  return 1
}
wait_for 40 log_has "✅ API token loaded successfully" || fail "no token"
wait_for 40 open_settings || fail "the settings window did not open from the tray"

window_geometry() { "$tree" window "$title" 1 | awk '/^window /{print $2, $3, $4, $5; exit}'; }
# The pane title: the label at the head of the detail side.
shown_title() {
  "$tree" window "$title" 7 >"$work/head.txt" || return 1
  python3 - "$work/head.txt" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
_, wx, wy, ww, wh = lines[0].split()
wx, wy = int(wx), int(wy)
for line in lines[1:]:
    role, box, name = (line.split("\t") + ["", ""])[:3]
    x, y, w, h = map(int, box.split())
    if role == "label" and name and 210 <= x - wx <= 260 and -2000 < y - wy < 120 and h >= 20:
        print(name)
        break
PY
}
# The pane has done what it loads in the background (voices, tones, providers, ...): nothing in
# it says "Loading", and two readings in a row are the same. That reading is kept in pane.txt.
pane_settled() {
  "$tree" window "$title" >"$work/pane.next" || return 1
  grep -qP '^label\t[^\t]*\tLoading' "$work/pane.next" && { rm -f "$work/pane.txt"; return 1; }
  cmp -s "$work/pane.next" "$work/pane.txt" && return 0
  mv "$work/pane.next" "$work/pane.txt"
  return 1
}
# What is out of place in the pane in pane.txt: a title not at the top, an element past the window's sides.
pane_problems() {  # pane_problems NAME
  python3 - "$work/pane.txt" "$1" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
pane = sys.argv[2]
_, wx, wy, ww, wh = lines[0].split()
wx, wy, ww, wh = int(wx), int(wy), int(ww), int(wh)
problems = []
head = [l for l in lines[1:] if l.split("\t")[0] == "label" and l.split("\t")[-1] == pane]
tops = [int(l.split("\t")[1].split()[1]) - wy for l in head if 210 <= int(l.split("\t")[1].split()[0]) - wx <= 260]
if not tops:
    problems.append("no title %r" % pane)
elif not 20 <= tops[0] <= 80:
    problems.append("opens scrolled: its title at y %d" % tops[0])
labels = {l.split("\t")[-1] for l in lines[1:] if l.split("\t")[0] == "label"}
if pane == "Account" and ("Verified" not in labels or "Token Required" in labels):
    problems.append("the signed-in user is not shown verified")
for line in lines[1:]:
    role, box, name = (line.split("\t") + ["", ""])[:3]
    x, y, w, h = map(int, box.split())
    if w <= 0 or h <= 0 or x - wx < 200 or role in ("scroll bar", "window", "frame"):
        continue  # the sidebar, and the page's own scroll bar
    if x + w > wx + ww + 1:
        problems.append("%s %r runs past the right edge: x %d..%d of %d" % (role, name[:40], x - wx, x - wx + w, ww))
print("\n".join(problems))
PY
}

# The choices of the pane's drop-downs, in order (a drop-down's accessible name is its current text).
choices() { awk -F'\t' '$1 == "combo box" {printf "[%s]", $3}' "$1"; }
# Where to turn the wheel: over the first drop-down in sight on the detail side, else the middle of it.
wheel_spot() {
  python3 - "$1" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
wx, wy, ww, wh = map(int, lines[0].split()[1:])
for line in lines[1:]:
    role, box = line.split("\t")[:2]
    x, y, w, h = map(int, box.split())
    if role == "combo box" and x >= wx + 200 and wy + 40 <= y and y + h <= wy + wh - 20:
        print(x + w // 2, y + h // 2)
        break
else:
    print(wx + 200 + (ww - 200) // 2, wy + wh // 2)
PY
}
# The wheel's turns have all arrived: the page's place reads the same twice in a row.
title_place() {
  "$tree" window "$title" 7 | awk -F'\t' 'NR == 1 { split($0, w, " "); next }
    $1 == "label" && $3 != "" { split($2, at, " "); if (at[1] - w[2] >= 210 && at[1] - w[2] <= 260) { print $2; exit } }'
}
settled() {
  local before after
  before=$(title_place); sleep 0.3; after=$(title_place)
  [ -n "$before" ] && [ "$before" = "$after" ]
}

check_at() {  # check_at WIDTH HEIGHT
  local width=$1 height=$2
  local wid
  wid=$(xdotool search --name "^$title\$" | head -1)
  [ -n "$wid" ] || fail "no settings window to resize"
  if [ "$width" != 800 ]; then xdotool windowsize "$wid" "$width" "$height"; fi
  sized() { [ "$(window_geometry | awk '{print $3, $4}')" = "$width $height" ]; }
  wait_for 10 sized || fail "the window is $(window_geometry | awk '{print $3 "x" $4}'), not ${width}x${height}"
  read -r wx wy ww wh <<<"$(window_geometry)"
  local -A seen=()
  local problems="" last="" y pass name found
  # The row at the height y shows selected: its fill, left of its symbol, in the blue of the
  # selection, not the sidebar's grey (it eases in over a fifth of a second).
  row_selected() {
    import -window root -crop "1x1+$((wx + 18))+$y" +repage txt:- 2>/dev/null |
      awk -F'[(),]' '/^0,0:/ { found = 1; exit !($5 > $3 + 60) } END { if (!found) exit 1 }'
  }
  for pass in 1 2 3; do
    # Row by row down the sidebar's list (rows are 34 points apart; the footer holds the last 90).
    for ((y = wy + 26; y < wy + wh - 90; y += 30)); do
      # The row of the pane shown already, hit a second time: nothing to wait for.
      [ -n "$last" ] && row_selected && continue
      xdotool mousemove $((wx + 100)) "$y" click 1
      changed() { name=$(shown_title); [ -n "$name" ] && [ "$name" != "$last" ]; }
      # Between two rows nothing is selected and nothing changes; a row shows selected, and its
      # pane shows however long it takes to build under load.
      hit() { changed || row_selected; }
      wait_for 10 hit || continue
      if wait_for 30 changed; then
        last=$name
        [ -n "${seen[$name]:-}" ] && continue
        seen[$name]=1
        rm -f "$work/pane.txt"
        wait_for 40 pane_settled || fail "the $name pane does not settle: $(grep -P '^label\t[^\t]*\tLoading' "$work/pane.next")"
        found=$(pane_problems "$name")
        [ -n "$found" ] && problems+="${width}x${height} $name: ${found//$'\n'/; }"$'\n'
        # The clicked row shows selected; then the picture.
        wait_for 10 row_selected || problems+="${width}x${height} $name: its sidebar row does not show selected"$'\n'
        import -window root -crop "${ww}x${wh}+${wx}+${wy}" "$shots/${name// /}-${width}x${height}.png" 2>/dev/null
        # Read to its end with the wheel, turned over a drop-down where the pane has one: the page
        # scrolls and no choice changes; the next pane must open at its top all the same.
        read -r px py <<<"$(wheel_spot "$work/pane.txt")"
        xdotool mousemove "$px" "$py" click --repeat 15 --delay 20 5
        wait_for 20 settled || fail "the $name pane does not settle after the wheel"
        "$tree" window "$title" >"$work/after.txt" || fail "the settings window went"
        [ "$(choices "$work/pane.txt")" = "$(choices "$work/after.txt")" ] ||
          problems+="${width}x${height} $name: the wheel changed a drop-down: $(choices "$work/pane.txt") -> $(choices "$work/after.txt")"$'\n'
      fi
    done
    [ "${#seen[@]}" -ge "${#panes[@]}" ] && break
    # The rest of the list: the wheel over the sidebar.
    xdotool mousemove $((wx + 100)) $((wy + wh / 2)) click --repeat 15 --delay 20 5
    sleep 0.3
  done
  local missing=""
  for name in "${panes[@]}"; do [ -n "${seen[$name]:-}" ] || missing+=" '$name'"; done
  [ -z "$missing" ] || fail "at ${width}x${height} these panes could not be reached:$missing"$'\n'"$problems"
  [ -z "$problems" ] || fail "panes out of place:"$'\n'"$problems"
}

check_at 800 600
check_at 1200 800
echo "settings-panes-e2e: PASS"
