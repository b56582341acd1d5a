#!/usr/bin/env bash
# Key release to the text in the field, over real dictations of espeak-ng speech
# against the stand-in service (which answers at once), with 0, 1,000 and 5,000
# history records and clips of 5, 60 and 300 s; each figure is printed beside
# its goal with PASS or FAIL.
#   bench/dictation-latency.sh [options]
#     --build DIR            the program's build (default build/release)
#     --textfield PATH       the test text field (default: DIR's, else build/ci's)
#     --history LIST         history records per configuration (default 0,1000,5000)
#     --dictations N         5 s dictations per history size (default 50)
#     --memory-dictations N  5 s dictations at the largest history, for the memory
#                            goal (default 100)
#     --long-clips LIST      longer clips, at the largest history (default 60,300)
#     --long-dictations N    dictations per longer clip (default 3)
#     --load                 CPU and disk load of our own while measuring
#     --quick                a short run: 12 dictations per history size, one each
#                            of 60 and 300 s (the memory goal is then not judged)
#     --views LIST           instead: release to text with views of ours open, per history
#                            size, side by side: none, settings-debug, settings-history,
#                            history-window, and each of those with "-closed" (opened,
#                            then closed), or "all"; opened from the tray menu and the
#                            sidebar as a user does, checked shown (or gone) before the
#                            dictations; "none" runs again last as a control
#     --clip S               seconds of each dictation with --views (default 5)
#     --rounds N             with --views: each configuration's dictations over N program
#                            starts, the configurations taking turns (default 1); every
#                            start has an uncounted first dictation
# The whole run with the defaults takes about 40 minutes; --views all with 50 dictations
# of 2 s takes about 30 minutes per history size.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release textfield="" load="" button=""
driver=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --textfield) textfield=$2; shift 2 ;;
    --history|--dictations|--memory-dictations|--long-clips|--long-dictations|--views|--clip|--rounds)
      driver+=("$1" "$2"); shift 2 ;;
    --load) load=1; shift ;;
    --quick) driver+=(--history 0,1000,5000 --dictations 12 --memory-dictations 12 --long-clips 60,300 --long-dictations 1)
             shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$textfield" ] || textfield=$build/tests/wt_textfield
[ -x "$textfield" ] || textfield=build/ci/tests/wt_textfield
button=$build/tests/wt_atspi_button
[ -x "$button" ] || button=build/ci/tests/wt_atspi_button
for f in "$build/wispertail" "$build/tools/local-service/wispertail-local-service" "$textfield" "$button"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
done
for tool in espeak-ng sox soxi paplay xdotool xmodmap python3; do
  command -v "$tool" >/dev/null || { echo "'$tool' is missing (run scripts/setup)" >&2; exit 1; }
done

loaders=()
stop_load() { for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_load EXIT
if [ -n "$load" ]; then
  # Every core busy, and a writer that makes each fsync wait behind its own.
  for ((i = 0; i < $(nproc); i++)); do nice -n 5 sha256sum /dev/zero & loaders+=($!); done
  loadfile=$(mktemp /tmp/wt-load.XXXXXX)
  (while :; do dd if=/dev/zero of="$loadfile" bs=1M count=64 conv=fsync status=none; done; ) & loaders+=($!)
fi
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)${load:+, with our own load}"
tests/desktop/run-in-desktop.sh python3 bench/dictation_latency.py \
  --program "$(realpath "$build/wispertail")" \
  --service "$(realpath "$build/tools/local-service/wispertail-local-service")" \
  --textfield "$(realpath "$textfield")" --button "$(realpath "$button")" "${driver[@]}"
[ -z "${loadfile:-}" ] || rm -f "$loadfile"
