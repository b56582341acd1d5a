#!/usr/bin/env python3
"""Main-thread gaps from process start through the tray to the first dictation's
text; started by main-thread-gaps.sh inside the private desktop.

Each run starts the program twice in settings and data folders of its own: a
first start (signed in, but no device identifier, launch-at-login choice, desktop
entries, correction store or history yet) and a later start over what the first
left. Each start dictates once into the test text field (trigger key through
XTest) as soon as keyboard monitoring is up. The program's opt-in gap probe
(WISPERTAIL_GAP_PROBE) notes every tick of a 5 ms main-thread timer; the
intervals between ticks are split into phases by marks taken here on the same
monotonic clock: process start, tray icon embedded (tray_embed_watch), key
pressed, text in the field; the first interval, the synchronous part of start-up
before the event loop first turns, is a phase of its own. With --fsync-loop both, every start is measured
once with and once without a process of our own writing and fsyncing a file in
a loop on the same disk. With --records N both starts find a history store of N
records, made once by the program's own move of the older settings value.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictation_latency as dl  # noqa: E402  (its desktop helpers: XTest, the field, clips)

# "start-up" is the first interval: from the probe's start (just after the toolkit's)
# to the first turn of the event loop, the synchronous part of start-up.
PHASES = ("start-up", "start→tray", "tray→key", "key→text")
TRACED = "%file,fsync,fdatasync,sync_file_range,write,pwrite64,ftruncate,fallocate,close"


def settings(folder, api, health, token, extra=None):
    """Signed in, onboarding done; nothing else the program keeps is there yet."""
    os.makedirs(os.path.join(folder, "Wispertail"), exist_ok=True)
    values = {
        "service_base_url": {"text": api},
        "health_check_base_url": {"text": health},
        "realtime_channel_url": {"text": api.replace("http", "ws", 1) + "/app"},
        "APIToken": {"text": token},
        "HasLaunchedBefore": {"bool": True},
        "onboardingCompleted": {"bool": True},
        "HotkeyMigrationVersion": {"int": 2},
        "transcription_mode_key": {"text": "function"},
    }
    values.update(extra or {})
    import json
    path = os.path.join(folder, "Wispertail", "com.wispertail.app.json")
    with open(path, "w") as f:
        json.dump({"domain": "com.wispertail.app", "values": values, "large": []}, f)
    # Owner-only, as the program keeps them (it would narrow them on the main thread otherwise).
    os.chmod(os.path.join(folder, "Wispertail"), 0o700)
    os.chmod(path, 0o600)


class FsyncLoop:
    """A writer that keeps the disk's flush queue busy: 32 MB written and fsynced, over and over."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "fsync-loop.bin")
        code = ("import os,sys\n"
                "f=os.open(sys.argv[1],os.O_WRONLY|os.O_CREAT,0o600)\n"
                "b=os.urandom(1<<20)\n"
                "n=0\n"
                "while True:\n"
                " if n%4==0: os.lseek(f,0,0)\n"
                " for _ in range(32): os.write(f,b)\n"
                " os.fsync(f); n+=1\n")
        self.proc = subprocess.Popen([sys.executable, "-c", code, self.path])
        time.sleep(0.5)  # its first flushes are under way before the program starts

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass


def seed_store(args, ctx, records):
    """A folder holding a history store of `records`: the older settings value is written and the
    program moves it into its store on a start of its own. Returns the folder the store is in."""
    import base64
    home = os.path.join(ctx["work"], f"seed-{records}")
    folder = os.path.join(home, "config", "Wispertail")
    history = base64.b64encode(dl.history_records(records, 7)).decode()
    settings(os.path.join(home, "config"), ctx["api"], ctx["health"], ctx["token"],
             {"TranscriptionHistory": {"data": history}})
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_STATE_HOME": os.path.join(home, "state"), "XDG_CACHE_HOME": os.path.join(home, "cache")})
    program = Program([args.program], env)
    try:
        if not program.wait_line(f"📦 Moved {records} history records from the settings to ", 1, 300):
            raise SystemExit(f"the {records} records were not moved into the history store")
        stored = os.path.join(folder, "com.wispertail.app.json")
        # The move is over once the settings no longer hold the old value.
        if not dl.wait_for(lambda: dl.count_in(stored, '"TranscriptionHistory"') == 0, 60, 0.2):
            raise SystemExit("the moved history value stays in the settings")
    finally:
        program.stop()
    import sqlite3
    with sqlite3.connect(os.path.join(folder, "history.sqlite")) as db:
        count = db.execute("SELECT COUNT(*) FROM records").fetchone()[0]
    if count != records:
        raise SystemExit(f"the history store holds {count} records, not {records}")
    print(f"history store seeded with {count} records", flush=True)
    return folder


def copy_store(seed, config):
    """The seeded store's files into a settings folder."""
    target = os.path.join(config, "Wispertail")
    for name in os.listdir(seed):
        if name.startswith("history."):
            shutil.copy2(os.path.join(seed, name), os.path.join(target, name))


def small_sync_ms(folder, n=5):
    """What a settings-sized write and fdatasync costs now on that disk (median of n)."""
    path = os.path.join(folder, "small-sync.bin")
    times = []
    for _ in range(n):
        f = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        t = time.monotonic()
        os.write(f, b"x" * 4096)
        os.fdatasync(f)
        times.append((time.monotonic() - t) * 1000)
        os.close(f)
        time.sleep(0.05)
    os.remove(path)
    return statistics.median(times)


class Program:
    """The program with its standard output read as it comes (a pipe, as under a session manager)."""

    def __init__(self, argv, env, traced=False):
        self.traced = traced
        self.lines = []
        self.times = []  # when each line arrived, on the marks' clock
        self.lock = threading.Condition()
        self.started = dl.now_ms()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, errors="replace", bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            at = dl.now_ms()
            with self.lock:
                self.lines.append(line.rstrip("\n"))
                self.times.append(at)
                self.lock.notify_all()

    def count(self, needle):
        with self.lock:
            return sum(needle in line for line in self.lines)

    def wait_line(self, needle, n, timeout):
        with self.lock:
            return self.lock.wait_for(lambda: sum(needle in line for line in self.lines) >= n, timeout)

    def stop(self):
        # Under strace or perf the program is the tracer's child: it is the one asked to end.
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                children = [int(x) for x in f.read().split()]
        except OSError:
            children = []
        if self.traced and children:
            for pid in children:
                os.kill(pid, 15)
        else:
            self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def one_start(args, ctx, home, kind, loop, label):
    """Starts the program over `home`, dictates once; returns the phase marks and the probe's ticks."""
    env = dict(os.environ)
    env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_STATE_HOME": os.path.join(home, "state"), "XDG_CACHE_HOME": os.path.join(home, "cache")})
    probe = os.path.join(ctx["work"], f"ticks-{label}.txt")
    env["WISPERTAIL_GAP_PROBE"] = probe
    argv = [args.program]
    if args.strace:
        trace = os.path.join(args.strace, f"strace-{label}.txt")
        argv = ["strace", "-f", "-tt", "-T", "-e", "trace=" + TRACED, "-o", trace] + argv
    elif args.perf:
        # Samples of every thread with their stacks and the monotonic clock the marks use,
        # so a gap's samples can be picked out afterwards (perf script --tid <pid>).
        data = os.path.join(args.perf, f"perf-{label}.data")
        argv = ["perf", "record", "-q", "-F", "2000", "-k", "CLOCK_MONOTONIC", "--call-graph", "dwarf,16384",
                "-o", data] + argv
    watch = subprocess.Popen([args.tray_watch, "30000"], stdout=subprocess.PIPE, text=True)
    if watch.stdout.readline().strip() != "ready":
        raise SystemExit("tray_embed_watch: no tray")
    field, xt = ctx["field"], ctx["xtest"]
    program = Program(argv, env, traced=bool(args.strace or args.perf))
    marks = {"start": program.started}
    try:
        out = watch.stdout.readline().strip()
        watch.wait()
        if not out:
            raise SystemExit(f"{label}: the tray icon did not appear")
        marks["tray"] = float(out)
        if not program.wait_line("✅ Keyboard monitoring started", 1, 60):
            raise SystemExit(f"{label}: keyboard monitoring did not start")
        time.sleep(args.settle)
        subprocess.run(["xdotool", "windowactivate", "--sync", field.window], stderr=subprocess.DEVNULL)
        dl.wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
                    .stdout.strip() == field.window, 5)
        before = field.replies()
        marks["key"] = dl.now_ms()
        xt.key(ctx["keycode"], True)
        if not program.wait_line("Step 5: Muted, Waveform Shown & Recording Started", 1, 10):
            xt.key(ctx["keycode"], False)
            raise SystemExit(f"{label}: the recording did not start")
        dl.run(["paplay", "--device=mic", ctx["clip"]])
        time.sleep(0.3)
        xt.key(ctx["keycode"], False)
        if not field.wait(lambda: field.changes and field.changes[-1][1] > before, 15):
            raise SystemExit(f"{label}: the text never reached the field")
        marks["text"] = field.arrival_of(before + 1, marks["key"])
        now = time.time()
        local = time.localtime(now)
        wall_text = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + now % 1 - (dl.now_ms() - marks["text"]) / 1000
        time.sleep(0.3)
    finally:
        program.stop()
        if watch.poll() is None:
            watch.kill()
            watch.wait()
    with open(probe) as f:
        ticks = [float(x) for x in f if x.strip()]
    if args.perf:
        shutil.copy(probe, os.path.join(args.perf, f"ticks-{label}.txt"))
    summary = [line for line in program.lines if "Main-thread gaps" in line]
    if args.strace:
        writes = disk_writes(trace, wall_text, os.environ.get("XDG_RUNTIME_DIR", ""))
        print(f"  {label}: the main thread changed the disk {len(writes)} times up to the text"
              f" ({sum(ms for _, ms in writes):.1f} ms in those calls)")
        for what, ms in writes:
            print(f"      {ms:7.2f} ms  {what}")
    return {"kind": kind, "loop": loop, "marks": marks, "ticks": ticks,
            "summary": summary[-1] if summary else "", "log": program.lines, "times": program.times}


def during(start, at_ms, length_ms, most=5):
    """The program's log lines that arrived during a gap ending `at_ms` after start (what it was doing)."""
    end = start["marks"]["start"] + at_ms
    begin = end - length_ms
    inside = [line for t, line in zip(start["times"], start["log"]) if begin <= t <= end]
    before = [line for t, line in zip(start["times"], start["log"]) if t < begin]
    shown = inside[:most] + (["..."] if len(inside) > most else [])
    return (f"after «{before[-1][:70]}»" if before else "at start") + (
        f", during: {' | '.join(x[:60] for x in shown)}" if shown else "")


WRITE_CALLS = ("fsync", "fdatasync", "sync_file_range", "rename", "renameat", "renameat2", "link", "linkat",
               "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir", "chmod", "fchmodat", "ftruncate", "fallocate")


def disk_writes(trace, until_wall, runtime_dir):
    """The main thread's calls that change the disk, up to a wall-clock time: (what, ms) each.
    The main thread's TID is the process's PID, the first one in the trace. The runtime
    folder (a tmpfs on a desktop; the single-instance socket lives there) is left out."""
    import re
    with open(trace, errors="replace") as f:
        lines = f.read().splitlines()
    if not lines:
        return []
    main = lines[0].split()[0]
    paths, out, pending = {}, [], {}
    for line in lines:
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        pid, clock, call = parts
        h, m, sec = clock.split(":")
        if int(h) * 3600 + int(m) * 60 + float(sec) > until_wall:
            break
        resumed = re.match(r"<\.\.\. (\w+) resumed>", call)
        if resumed and pid in pending:
            name, index, head = pending.pop(pid)
            call = head + call[len(resumed.group(0)):]
        elif "<unfinished ...>" in call:
            pending[pid] = (call.split("(", 1)[0], len(out), call.replace("<unfinished ...>", ""))
            continue
        opened = re.match(r'openat\(AT_FDCWD, "([^"]+)", ([A-Z_|]+).*\) = (\d+)', call)
        if opened:
            paths[opened.group(3)] = opened.group(1)
        name = call.split("(", 1)[0]
        if name == "close":
            paths.pop(call[6:].split(")", 1)[0], None)
            continue
        if pid != main:
            continue
        took = re.search(r"<(\d+\.\d+)>$", call)
        ms = float(took.group(1)) * 1000 if took else 0.0
        what = None
        if opened and re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TMPFILE", opened.group(2)):
            what = f"open for writing {opened.group(1)}"
        elif name in WRITE_CALLS:
            fd = re.match(r"\w+\((\d+)", call)
            quoted = re.search(r'"([^"]+)"', call)
            target = paths.get(fd.group(1), "?") if fd else (quoted.group(1) if quoted else "?")
            # An unknown descriptor is no file opened by path (shared memory, a socket).
            what = f"{name} {target}" if target != "?" else None
        elif name in ("write", "pwrite64"):
            target = paths.get(re.match(r"\w+\((\d+)", call).group(1), "")
            if target.startswith("/"):
                what = f"write {target}"
        if what and not re.search(r" (/dev/|/proc/|/sys/)", what) and not (runtime_dir and runtime_dir in what):
            out.append((what, ms))
    return out


def phases(start):
    """Intervals between ticks, each in the phase where it ended; plus the time before the first tick."""
    m, ticks = start["marks"], start["ticks"]
    bounds = [m["tray"], m["key"], m["text"]]
    split = {p: [] for p in PHASES}
    worst_at = {p: (0.0, 0.0) for p in PHASES}
    for n, (a, b) in enumerate(zip(ticks, ticks[1:])):
        phase = "start-up" if n == 0 else next((PHASES[1 + i] for i, end in enumerate(bounds) if b <= end), None)
        if phase is None:
            break
        split[phase].append(b - a)
        if b - a > worst_at[phase][0]:
            worst_at[phase] = (b - a, b - m["start"])
    return split, worst_at, ticks[0] - m["start"]


def pct(values, p):
    return dl.percentile(values, p) if values else float("nan")


def report(starts, goal, records):
    print(f"\n=== History records: {records} ===")
    print("\n=== Main-thread gaps (intervals between 5 ms ticks; worst, p99, count over 50 ms) ===")
    keys = sorted({(s["kind"], s["loop"]) for s in starts}, key=lambda k: (k[0] != "first", k[1]))
    verdicts = []
    for kind, loop in keys:
        group = [s for s in starts if (s["kind"], s["loop"]) == (kind, loop)]
        pooled = {p: [] for p in PHASES}
        worst = {p: (0.0, 0.0) for p in PHASES}
        pre = []
        for s in group:
            split, worst_at, before_probe = phases(s)
            pre.append(before_probe)
            for p in PHASES:
                pooled[p] += split[p]
                worst[p] = max(worst[p], worst_at[p])
        print(f"{kind} start, fsync loop {loop}, {len(group)} starts "
              f"(process start to the probe's first tick: median {statistics.median(pre):.0f} ms):")
        for p in PHASES:
            v = pooled[p]
            over = sum(1 for x in v if x > goal)
            print(f"  {p:<11} worst {worst[p][0]:7.1f} ms (at +{worst[p][1]:.0f} ms)  p99 {pct(v, 0.99):6.1f} ms"
                  f"  median {pct(v, 0.5):5.1f} ms  over {goal:g} ms: {over} of {len(v)}")
        verdicts.append((kind, loop, max(worst[p][0] for p in PHASES), max(worst[p][0] for p in PHASES[1:])))
    print(f"\n=== Goal: no main-thread gap over {goal:g} ms from start to tray to first dictation ===")
    for kind, loop, w, later in verdicts:
        print(f"{kind} start, fsync loop {loop}: worst {w:.1f} ms: {'PASS' if w <= goal else 'FAIL'}"
              f" (after the synchronous start-up: worst {later:.1f} ms, {'PASS' if later <= goal else 'FAIL'})")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--textfield", required=True)
    p.add_argument("--tray-watch", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--fsync-loop", choices=("off", "on", "both"), default="both")
    p.add_argument("--strace", help="a folder: each start runs under strace and leaves its trace there")
    p.add_argument("--perf", help="a folder: each start runs under perf record and leaves its samples there")
    p.add_argument("--goal-ms", type=float, default=50)
    p.add_argument("--settle", type=float, default=2.0,
                   help="seconds from keyboard monitoring up to the key press (default 2, past the libraries"
                        " a dictation needs, which load 1.5 s after start)")
    p.add_argument("--records", type=int, default=0,
                   help="history records both starts find in the store (default 0)")
    p.add_argument("--keep", action="store_true", help="print the program's log of each start")
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix="wt-gaps.", dir=os.environ.get("WT_GAPS_DIR"))
    ctx = {"work": work, "token": f"wt-bench-token-{os.getpid()}", "keycode": dl.trigger_keycode()}
    dl.run(["pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=16000", "channels=1", "norewinds=1"])
    dl.run(["pactl", "set-default-source", "mic.monitor"])
    service_out = os.path.join(work, "service.out")
    service = subprocess.Popen([args.service, "--token", ctx["token"]], stdout=open(service_out, "w"),
                               stderr=subprocess.STDOUT)
    dl.wait_for(lambda: dl.count_in(service_out, "health ") > 0, 10)
    with open(service_out) as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            if key in ("api", "health"):
                ctx[key] = value
    field = dl.Field(args.textfield)
    ctx["field"] = field
    field.wait(lambda: field.window is not None, 10)
    ctx["xtest"] = dl.XTest()
    ctx["clip"] = dl.make_clip(work, 2, 2)
    for folder in (args.strace, args.perf):
        if folder:
            os.makedirs(folder, exist_ok=True)

    loops = ["off", "on"] if args.fsync_loop == "both" else [args.fsync_loop]
    starts = []
    try:
        seed = seed_store(args, ctx, args.records) if args.records else None
        # One unmeasured start: the first start of a binary reads it from disk.
        warm = os.path.join(work, "warm")
        settings(os.path.join(warm, "config"), ctx["api"], ctx["health"], ctx["token"])
        one_start(argparse.Namespace(**{**vars(args), "strace": None, "perf": None}), ctx, warm, "warm", "off", "warm")
        for r in range(1, args.runs + 1):
            for loop in loops:
                home = os.path.join(work, f"home-{r}-{loop}")
                settings(os.path.join(home, "config"), ctx["api"], ctx["health"], ctx["token"])
                if seed:
                    copy_store(seed, os.path.join(home, "config"))
                writer = FsyncLoop(work) if loop == "on" else None
                if r == 1:
                    print(f"fsync loop {loop}: a 4 KB write and fdatasync beside it takes {small_sync_ms(work):.1f} ms"
                          " (median of 5)", flush=True)
                try:
                    for kind in ("first", "later"):
                        label = f"{r}-{loop}-{kind}"
                        s = one_start(args, ctx, home, kind, loop, label)
                        starts.append(s)
                        split, worst_at, _ = phases(s)
                        line = " | ".join(f"{ph} worst {worst_at[ph][0]:.1f} ms" for ph in PHASES)
                        m = s["marks"]
                        print(f"run {r}, {kind} start, fsync loop {loop}: tray at +{m['tray'] - m['start']:.0f} ms,"
                              f" key at +{m['key'] - m['start']:.0f} ms, text at +{m['text'] - m['start']:.0f} ms"
                              f" | {line}", flush=True)
                        for ph in PHASES:
                            length, at = worst_at[ph]
                            if length > args.goal_ms:
                                print(f"    {ph}: {length:.1f} ms ending at +{at:.0f} ms {during(s, at, length)}")
                        if args.keep:
                            print("\n".join("    " + x for x in s["log"]))
                finally:
                    if writer:
                        writer.stop()
    finally:
        field.stop()
        service.terminate()
        service.wait()
    report(starts, args.goal_ms, args.records)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
