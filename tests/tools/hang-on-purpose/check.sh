#!/usr/bin/env bash
# A hung test function ends its process well inside ctest's time-out, with a short
# output that names the class and function (no flood of repeated lines).
set -u
program=${1:?path of wt_hang_on_purpose}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
SECONDS=0
QTEST_FUNCTION_TIMEOUT=2000 QT_QPA_PLATFORM=offscreen timeout -s KILL 60 "$program" >"$out" 2>&1
rc=$?
took=$SECONDS
lines=$(wc -l <"$out")
fail() { echo "runner_watchdog: $*"; echo "--- output (first 40 lines) ---"; head -40 "$out"; exit 1; }
[ "$rc" -ne 0 ] || fail "the hung test exited 0"
[ "$rc" -ne 137 ] || fail "the hung test was not ended by the runner (killed by the 60 s guard)"
[ "$took" -le 90 ] || fail "ending took ${took} s"
[ "$lines" -le 200 ] || fail "$lines lines of output (a flood)"
grep -q 'PASS   : TestHangOnPurpose::passesFirst()' "$out" || fail "the passing function did not run first"
grep -qE 'FATAL: signal SIGABRT in TestHangOnPurpose::hangsForever\(\)' "$out" ||
  fail "no line names TestHangOnPurpose::hangsForever()"
echo "runner_watchdog: ended after ${took} s with exit $rc and $lines lines"
