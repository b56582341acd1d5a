#!/usr/bin/env bash
# Main-thread gaps from process start through the tray icon to the first
# dictation's text in the field, on a first and a later start, with and without
# a process of our own fsyncing a file in a loop on the same disk; against the
# stand-in service, in the private test desktop. Needs the program's opt-in gap
# probe (WISPERTAIL_GAP_PROBE), which every build has.
#   bench/main-thread-gaps.sh [options]
#     --build DIR          the program's build (default build/release)
#     --textfield PATH     the test text field (default: DIR's, else build/ci's)
#     --runs N             first and later start pairs per fsync-loop setting (default 3)
#     --fsync-loop MODE    off, on or both (default both)
#     --records N          history records both starts find in the store (default 0)
#     --settle SECONDS     from keyboard monitoring up to the key press (default 2; 0 dictates
#                          at once, before the libraries a dictation needs have loaded)
#     --strace DIR         run each start under strace and keep the traces in DIR
#                          (for finding disk calls; the gap figures then mean nothing)
#     --perf DIR           run each start under perf record (stacks, monotonic clock) and keep
#                          the samples in DIR (for what the main thread did in a gap)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release textfield=""
driver=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --textfield) textfield=$2; shift 2 ;;
    --runs|--fsync-loop|--settle|--records) driver+=("$1" "$2"); shift 2 ;;
    --strace) driver+=(--strace "$(realpath "$2")"); shift 2 ;;
    --perf) mkdir -p "$2"; driver+=(--perf "$(realpath "$2")"); shift 2 ;;
    --keep) driver+=(--keep); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$textfield" ] || textfield=$build/tests/wt_textfield
[ -x "$textfield" ] || textfield=build/ci/tests/wt_textfield
for f in "$build/wispertail" "$build/tools/local-service/wispertail-local-service" "$textfield"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
done
for tool in espeak-ng sox soxi paplay xdotool xmodmap python3 pkg-config; do
  command -v "$tool" >/dev/null || { echo "'$tool' is missing (run scripts/setup)" >&2; exit 1; }
done
tools=$build/bench-tray
mkdir -p "$tools"
c++ -std=c++20 -O2 bench/tray/tray_embed_watch.cpp -o "$tools/tray_embed_watch" $(pkg-config --cflags --libs xcb)
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
tests/desktop/run-in-desktop.sh python3 bench/main_thread_gaps.py \
  --program "$(realpath "$build/wispertail")" \
  --service "$(realpath "$build/tools/local-service/wispertail-local-service")" \
  --textfield "$(realpath "$textfield")" --tray-watch "$(realpath "$tools/tray_embed_watch")" "${driver[@]}" \
  2> >(grep -v '^dbus-daemon' >&2)
