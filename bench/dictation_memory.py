#!/usr/bin/env python3
"""Resident memory of the real program around dictations, inside the private desktop.

Per configuration (history records x dictations) the program starts afresh, its
RSS is read once start-up has settled, then it takes N dictations of a 5 s
espeak-ng clip against the stand-in service, and RSS is read 2 s and 30 s after
the last one, with the high-water mark of RSS over the run (VmHWM, or the
largest of the samples taken every 50 ms if that is more). Dictations are driven
as in dictation_latency.py.
  tests/desktop/run-in-desktop.sh python3 bench/dictation_memory.py \\
      --program build/release/wispertail \\
      --service build/release/tools/local-service/wispertail-local-service \\
      --textfield build/ci/tests/wt_textfield [--history 0,5000] [--dictations 1,10] \\
      [--gap SECONDS] [--by-mapping] [--marks 1,10]
With --marks, the run also stops after those dictations, idles 30 s (past the
recogniser's release) and reads RSS and its anonymous part, so one run shows
whether memory stays level from one mark to the next.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dictation_latency import (Field, XTest, count_in, history_records, make_clip, rss_kb, run,  # noqa: E402
                               trigger_keycode, wait_for, write_settings)


def status_kb(pid, *fields):
    """Figures of /proc/PID/status in kB: VmHWM is the high-water mark of RSS."""
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in fields:
                found[key] = int(value.split()[0])
    return [found.get(k) for k in fields]


def rss_by_mapping(pid):
    """Resident kB per mapped file (by name) and per kind of anonymous mapping."""
    found, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and not fields[0].endswith(":"):
                path = fields[5] if len(fields) > 5 else ""
                name = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
            elif fields[0] == "Rss:":
                found[name] = found.get(name, 0) + int(fields[1])
    return found


def print_mappings(before, later, count=15):
    rows = sorted(later.items(), key=lambda kv: -kv[1])[:count]
    for name, kb in rows:
        print(f"      {kb / 1024:7.1f} MB ({(kb - before.get(name, 0)) / 1024:+6.1f})  {name}", flush=True)


class Peak:
    """The largest RSS seen, sampled every 50 ms: the kernel's VmHWM is only brought up to
    date on some events (unmapping, exit), so it can lag behind a peak already given back."""

    def __init__(self, pid):
        self.pid, self.kb, self._stop = pid, 0, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.05):
            try:
                self.kb = max(self.kb, rss_kb(self.pid) or 0)
            except OSError:
                return

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.kb


def dictate(ctx, log, n, clip):
    field, xt = ctx["field"], ctx["xtest"]
    subprocess.run(["xdotool", "windowactivate", "--sync", field.window], stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
             .stdout.strip() == field.window, 5)
    before = field.replies()
    xt.key(ctx["keycode"], True)
    if not wait_for(lambda: count_in(log, "Step 5: Muted, Waveform Shown & Recording Started") >= n, 10):
        xt.key(ctx["keycode"], False)
        raise SystemExit(f"{log}: recording {n} did not start")
    run(["paplay", "--device=mic", clip])
    time.sleep(0.3)
    xt.key(ctx["keycode"], False)
    landed = field.wait(lambda: field.changes and field.changes[-1][1] > before, 15)
    wait_for(lambda: count_in(log, "⏱️ TIMING SUMMARY:") >= n, 5)
    time.sleep(0.6)
    return bool(landed)


def desktop(args, prefix):
    """The stand-in service, the text field, a microphone fed by paplay and the clip."""
    work = tempfile.mkdtemp(prefix=prefix)
    ctx = {"work": work, "token": f"wt-bench-token-{os.getpid()}", "keycode": trigger_keycode()}
    run(["pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=16000", "channels=1", "norewinds=1"])
    run(["pactl", "set-default-source", "mic.monitor"])
    service_out = os.path.join(work, "service.out")
    ctx["service"] = subprocess.Popen([args.service, "--token", ctx["token"]], stdout=open(service_out, "w"),
                                      stderr=subprocess.STDOUT)
    wait_for(lambda: count_in(service_out, "health ") > 0, 10)
    with open(service_out) as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            if key in ("api", "health"):
                ctx[key] = value
    field = Field(args.textfield)
    ctx["field"] = field
    field.wait(lambda: field.window is not None, 10)
    ctx["xtest"] = XTest()
    ctx["clip"] = make_clip(work, 5, 5)
    return ctx


def close(ctx):
    ctx["field"].stop()
    ctx["service"].terminate()
    ctx["service"].wait()


def configuration(args, ctx, records, dictations):
    log = os.path.join(ctx["work"], f"program-{records}-{dictations}.log")
    write_settings(ctx["api"], ctx["health"], ctx["token"], history_records(records, 7) if records else b"")
    program = subprocess.Popen([args.program], stdout=open(log, "w"), stderr=subprocess.STDOUT)
    try:
        if not wait_for(lambda: count_in(log, "✅ Keyboard monitoring started") > 0, 60):
            raise SystemExit(f"{log}: keyboard monitoring did not start")
        time.sleep(5.0)
        before = rss_kb(program.pid)
        mapped_before = rss_by_mapping(program.pid) if args.by_mapping else None
        peak = Peak(program.pid)
        landed = 0
        marks = {int(x) for x in args.marks.split(",") if x} if args.marks else set()
        for n in range(1, dictations + 1):
            if n > 1 and args.gap:
                time.sleep(args.gap)
            landed += dictate(ctx, log, n, ctx["clip"])
            if n in marks and n < dictations:
                time.sleep(30.0)
                rss, = status_kb(program.pid, "VmRSS")
                anon, = status_kb(program.pid, "RssAnon")
                print(f"{records:>5} records, after dictation {n:>3} and 30 s idle: RSS {rss / 1024:.1f} MB "
                      f"(anon {anon / 1024:.1f})", flush=True)
        time.sleep(2.0)
        soon = rss_kb(program.pid)
        time.sleep(28.0)
        later = rss_kb(program.pid)
        hwm, anon, files = status_kb(program.pid, "VmHWM", "RssAnon", "RssFile")
        hwm = max(hwm, peak.stop())
        no_speech = count_in(log, "Final effectiveSpeechDetected: false")
        by_level = count_in(log, "SPEECH DETECTED (RMS - Fallback)")
        print(f"{records:>5} records, {dictations:>3} dictations: RSS before {before / 1024:.1f} MB, "
              f"2 s after {soon / 1024:.1f} MB, 30 s after {later / 1024:.1f} MB "
              f"(anon {anon / 1024:.1f}, file {files / 1024:.1f}), high-water {hwm / 1024:.1f} MB "
              f"| texts landed {landed}/{dictations}, no-speech verdicts {no_speech}, "
              f"speech found by the level detector {by_level}", flush=True)
        if args.by_mapping:
            print("    resident 30 s after by mapping (change since before the first dictation):")
            print_mappings(mapped_before, rss_by_mapping(program.pid))
    finally:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--textfield", required=True)
    p.add_argument("--history", default="0,5000")
    p.add_argument("--dictations", default="1,10")
    p.add_argument("--keep", help="a folder to keep the program's logs in")
    p.add_argument("--gap", type=float, default=0,
                   help="seconds idle between dictations (past the recogniser's release: each rebuilds it)")
    p.add_argument("--by-mapping", action="store_true", help="also the resident memory by mapping")
    p.add_argument("--marks", help="dictations after which the run idles 30 s and reads RSS, e.g. 1,10")
    args = p.parse_args()
    ctx = desktop(args, "wt-memory.")
    try:
        for records in (int(x) for x in args.history.split(",") if x):
            for dictations in (int(x) for x in args.dictations.split(",") if x):
                configuration(args, ctx, records, dictations)
    finally:
        close(ctx)
    work = ctx["work"]
    if args.keep:
        shutil.copytree(work, args.keep, dirs_exist_ok=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
