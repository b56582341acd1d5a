#!/usr/bin/env bash
# The Release program's live heap under heaptrack, by owner (live recogniser, file
# recogniser, history store, Qt widgets/fonts/icons, string tables, catalogues,
# FFmpeg, PulseAudio, other), 30 s after the last of N dictations and at the run's
# peak. Each run starts the program afresh in the private desktop, dictates,
# waits 30 s and ends it with SIGTERM. These are heap bytes (malloc/new), not RSS:
# mapped libraries and heaptrack's own memory are not in them.
#   bench/heap-by-owner.sh [--build DIR] [--history N] [--dictations LIST] [--top N] [--keep DIR]
#     --build DIR        the program's build (default build/release)
#     --history N        history records (default 0)
#     --dictations LIST  dictations per run (default 1,10)
#     --top N            also list the N largest live allocation sites (default 12)
#     --keep DIR         keep the heaptrack data there (default: a temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release history=0 dictations=1,10 top=12 keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --history) history=$2; shift 2 ;;
    --dictations) dictations=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
textfield=$build/tests/wt_textfield
[ -x "$textfield" ] || textfield=build/ci/tests/wt_textfield
for f in "$build/wispertail" "$build/tools/local-service/wispertail-local-service" "$textfield"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
done
for tool in heaptrack zstdcat espeak-ng sox paplay xdotool xmodmap python3; do
  command -v "$tool" >/dev/null || { echo "'$tool' is missing" >&2; exit 1; }
done
out=${keep:-$(mktemp -d /tmp/wt-heap.XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
[ -n "$keep" ] || trap 'rm -rf "$out"' EXIT
tests/desktop/run-in-desktop.sh python3 bench/heap_by_owner.py run \
  --program "$(realpath "$build/wispertail")" \
  --service "$(realpath "$build/tools/local-service/wispertail-local-service")" \
  --textfield "$(realpath "$textfield")" --history "$history" --dictations "$dictations" --out "$out"
for n in ${dictations//,/ }; do
  echo
  python3 bench/heap_by_owner.py table "$out/heaptrack-$history-$n" --top "$top"
done
