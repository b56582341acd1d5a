#!/usr/bin/env bash
# Key release to pasted text, stage by stage, over several real dictations of
# about five seconds of espeak-ng speech against the stand-in service (which
# answers at once), then the program's idle memory and wake-ups.
#   bench/dictation-latency.sh [build-dir] [dictations]   (default build/release, 10)
# Prints each dictation's timing summary and the median of every stage.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-10}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
textfield=$build/tests/wt_textfield
[ -x "$textfield" ] || textfield=build/ci/tests/wt_textfield
WT_E2E_DICTATIONS=$runs WT_E2E_IDLE_SECONDS=30 tests/desktop/run-in-desktop.sh tests/desktop/dictation-e2e.sh \
  "$build/wispertail" "$build/tools/local-service/wispertail-local-service" "$textfield" >"$out" 2>&1 ||
  { tail -n 40 "$out" >&2; exit 1; }
grep -F "TIMING SUMMARY" "$out" | sed 's/.*TIMING SUMMARY: //'
grep -F "IDLE:" "$out"
python3 - "$out" <<'PY'
import re, statistics, sys
rows = [l for l in open(sys.argv[1], encoding="utf-8") if "TIMING SUMMARY" in l]
stages = {}
for row in rows:
    for name, ms in re.findall(r"([A-Za-z\- E2]+): (\d+)ms", row.split("TIMING SUMMARY:")[1]):
        stages.setdefault(name.strip(), []).append(int(ms))
print(f"median of {len(rows)} dictations: " +
      " | ".join(f"{k} {statistics.median(v):g} ms (min {min(v)}, max {max(v)})" for k, v in stages.items()))
PY
