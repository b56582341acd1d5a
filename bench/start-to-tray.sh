#!/usr/bin/env bash
# Process start to the tray icon embedded: Wispertail (against the stand-in
# service, fresh settings each run, signed in) beside a bare Qt tray program, in
# the private test desktop, alternating, several runs each. Prints each run, the
# medians and their ratio beside the goal (1.5 or less).
#   bench/start-to-tray.sh [build-dir] [runs]   (default build/release, 9)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${WT_TRAY_INSIDE:-}" ]; then
  build=${1:-build/release}
  runs=${2:-9}
  tools=$build/bench-tray
  mkdir -p "$tools"
  c++ -std=c++20 -O2 -fPIC bench/tray/bare_tray.cpp -o "$tools/bare_tray" $(pkg-config --cflags --libs Qt6Widgets)
  c++ -std=c++20 -O2 bench/tray/tray_embed_timer.cpp -o "$tools/tray_embed_timer" $(pkg-config --cflags --libs xcb)
  WT_TRAY_INSIDE=1 exec tests/desktop/run-in-desktop.sh "$0" "$(realpath "$build")" "$runs" 2> >(grep -v '^dbus-daemon' >&2)
fi

build=$1; runs=$2
tools=$build/bench-tray
work=$(mktemp -d /tmp/wt-tray.XXXXXX)
service_pid=
trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"' EXIT
"$build/tools/local-service/wispertail-local-service" --token bench-token >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^health ' "$work/service.out" && break; sleep 0.1; done
api=$(awk '/^api /{print $2}' "$work/service.out")
health=$(awk '/^health /{print $2}' "$work/service.out")

fresh_settings() {  # a settings folder of its own for each run
  local config=$work/config-$1
  mkdir -p "$config/Wispertail"
  cat >"$config/Wispertail/com.wispertail.app.json" <<JSON
{"domain":"com.wispertail.app","values":{
 "service_base_url":{"text":"$api"},
 "health_check_base_url":{"text":"$health"},
 "realtime_channel_url":{"text":"${api/http/ws}/app"},
 "APIToken":{"text":"bench-token"},
 "HasLaunchedBefore":{"bool":true},
 "onboardingCompleted":{"bool":true},
 "HotkeyMigrationVersion":{"int":2}
},"large":[]}
JSON
  echo "$config"
}

program=() bare=()
# One unmeasured start each: the first start of a binary reads it from disk.
XDG_CONFIG_HOME=$(fresh_settings warm) "$tools/tray_embed_timer" 10000 "$build/wispertail" >/dev/null || true
"$tools/tray_embed_timer" 10000 "$tools/bare_tray" >/dev/null || true
for ((i = 1; i <= runs; i++)); do
  config=$(fresh_settings "$i")
  w=$(XDG_CONFIG_HOME=$config XDG_DATA_HOME=$config/data "$tools/tray_embed_timer" 10000 "$build/wispertail") ||
    { echo "start-to-tray: wispertail's icon did not appear" >&2; exit 1; }
  b=$("$tools/tray_embed_timer" 10000 "$tools/bare_tray") || { echo "start-to-tray: the bare icon did not appear" >&2; exit 1; }
  program+=("$w"); bare+=("$b")
  echo "run $i: wispertail $w ms, bare Qt tray $b ms"
done
python3 - "${program[*]}" "${bare[*]}" <<'PY'
import statistics, sys
w = [float(x) for x in sys.argv[1].split()]
b = [float(x) for x in sys.argv[2].split()]
mw, mb = statistics.median(w), statistics.median(b)
ratio = mw / mb
print(f"start to tray, median of {len(w)}: wispertail {mw:.1f} ms (min {min(w):.1f}, max {max(w):.1f}) | "
      f"bare Qt tray {mb:.1f} ms (min {min(b):.1f}, max {max(b):.1f}) | ratio {ratio:.2f} "
      f"(goal <= 1.5: {'met' if ratio <= 1.5 else 'NOT met'})")
PY
