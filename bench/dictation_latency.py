#!/usr/bin/env python3
"""Drives real dictations inside the private desktop; started by dictation-latency.sh.

Per configuration (history records x clip length) the program starts afresh
with a settings folder holding that many history records, then dictates the
clip N times into the test text field while the trigger key is held through
XTest. The external clock runs from the key release (XTest) to the moment the
field's text changed to hold the reply (the field reports each change on its
standard output, read here as it comes). The program's own marks (key release
to M4A ready, to paste) come from its log; resident memory is read after every
dictation.
"""
import argparse
import base64
import ctypes
import json
import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

REPLY = "Stand-in transcription"

SENTENCES = [
    "Please write down the meeting notes for tomorrow morning and send them to the whole team before lunch.",
    "The quarterly report is almost finished, but the figures for the northern region are still missing.",
    "Could you book a table for six people at the Italian place near the station for Friday evening?",
    "Remind me to call the dentist on Monday and to move the appointment to the afternoon if possible.",
    "The new build went out to the testers on Tuesday and most of the feedback so far has been positive.",
    "We should replace the old printer on the second floor because it jams every time someone prints labels.",
    "Thank you for the detailed review; I have fixed the typos and rewritten the introduction as you suggested.",
    "The train was delayed by forty minutes, so I will join the call from my phone for the first part.",
    "Add milk, eggs, two loaves of bread, tomatoes and a bag of coffee beans to the shopping list.",
    "The customer asked whether the invoice can be split into two payments over the next two months.",
    "Let us freeze the code on the fourteenth, publish the candidate two days later and ship at the end of the month.",
    "I could not reproduce the crash on my laptop, but the log from the test machine shows a timeout first.",
]


def now_ms():
    return time.monotonic_ns() / 1e6


class XTest:
    """Key events straight through libXtst, so the clock starts at the event itself."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)


class Field:
    """The test text field; remembers when each text change arrived."""

    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.window = None
        self.changes = []  # (ms, number of replies in the text)
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            at = now_ms()
            with self.lock:
                if line.startswith("window:") and self.window is None:
                    self.window = line.split(":", 1)[1].strip()
                elif line.startswith("text:"):
                    self.changes.append((at, line.count(REPLY)))
                self.lock.notify_all()

    def wait(self, predicate, timeout):
        with self.lock:
            return self.lock.wait_for(predicate, timeout)

    def replies(self):
        with self.lock:
            return self.changes[-1][1] if self.changes else 0

    def arrival_of(self, count, after_ms):
        """When the text first held `count` replies, after `after_ms`."""
        with self.lock:
            for at, n in self.changes:
                if at >= after_ms and n >= count:
                    return at
        return None

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(5)
        except Exception:
            self.proc.kill()


def run(argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_clip(work, seconds, seed):
    """Speech exactly `seconds` long: espeak-ng reads enough varied sentences, sox trims."""
    path = os.path.join(work, f"clip-{seconds}s.wav")
    if os.path.exists(path):
        return path
    rnd = random.Random(seed)
    words_needed = int(seconds * 3.2) + 20  # espeak-ng at 170 words a minute
    text, words = [], 0
    while words < words_needed:
        s = rnd.choice(SENTENCES)
        text.append(s)
        words += len(s.split())
    txt = os.path.join(work, f"clip-{seconds}s.txt")
    with open(txt, "w") as f:
        f.write(" ".join(text))
    raw = os.path.join(work, f"clip-{seconds}s-raw.wav")
    run(["espeak-ng", "-s", "170", "-w", raw, "-f", txt])
    run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", path, "pad", "0", str(seconds), "trim", "0", str(seconds)])
    got = float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True, check=True).stdout)
    if abs(got - seconds) > 0.05:
        raise SystemExit(f"clip {path} is {got} s, not {seconds} s")
    return path


def history_records(count, seed):
    """Records as the history store keeps them: completed dictations of the past months."""
    rnd = random.Random(seed)
    now = time.time() - 978307200  # seconds since 2001-01-01, the store's reference date
    items = []
    for i in range(count):
        text = " ".join(rnd.choice(SENTENCES) for _ in range(rnd.randint(1, 4)))
        date = now - (count - i) * rnd.uniform(300, 3000)
        item = {
            "uid": str(uuid.UUID(int=rnd.getrandbits(128))).upper(),
            "text": text,
            "audioTranscription": text,
            "date": date,
            "duration": round(rnd.uniform(1.5, 90.0), 2),
            "model": "distil-whisper-large-v3-en",
            "language": "English",
            "processingTime": round(rnd.uniform(0.3, 2.5), 3),
            "mode": rnd.choice(["Transcription", "Transcription", "Smart Dictation"]),
            "apiUID": str(uuid.UUID(int=rnd.getrandbits(128))),
            "createdAt": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(date + 978307200)),
            "isOffline": False,
            "retryCount": 0,
            "isSuccessfulOffline": False,
            "status": "Completed",
        }
        items.append(item)
    items.reverse()  # newest first
    return json.dumps(items, separators=(",", ":")).encode()


def settings_folder():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "Wispertail")


def write_settings(api, health, token, history, extra=None):
    folder = settings_folder()
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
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
    if history:
        values["TranscriptionHistory"] = {"data": base64.b64encode(history).decode()}
    with open(os.path.join(folder, "com.wispertail.app.json"), "w") as f:
        json.dump({"domain": "com.wispertail.app", "values": values, "large": []}, f)


def wait_for(predicate, timeout, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def count_in(path, needle):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().count(needle)
    except FileNotFoundError:
        return 0


def nth_mark(path, pattern, n):
    """The nth (1-based) figure of a log pattern with one number group."""
    with open(path, encoding="utf-8", errors="replace") as f:
        found = re.findall(pattern, f.read())
    return int(found[n - 1]) if len(found) >= n else None


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def trigger_keycode():
    out = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "XF86Fn" in line:
            return int(line.split()[1])
    return 105  # Right Control


def dictate(ctx, log, program, n, seconds, label):
    """Dictation `n` of this program start: the clip played with the key held, timed from the release."""
    field = ctx["field"]
    xt = ctx["xtest"]
    clip = ctx["clips"][seconds]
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
    released = now_ms()
    xt.key(ctx["keycode"], False)
    # A reply that never lands counts as lost (no figure, and the worst case fails).
    field.wait(lambda: field.changes and field.changes[-1][1] > before, 10 + seconds / 10)
    landed = field.arrival_of(before + 1, released)
    wait_for(lambda: count_in(log, "⏱️ TIMING SUMMARY:") >= n, 5)
    m4a = nth_mark(log, r"⏱️ \[E2E\] Audio Conversion: \+(\d+)ms from key release", n)
    paste = nth_mark(log, r"⏱️ TIMING SUMMARY:.*Total E2E: (\d+)ms", n)
    time.sleep(0.6)
    text_ms = landed - released if landed is not None else None
    row = {"n": n, "text_ms": text_ms, "m4a_ms": m4a, "paste_ms": paste, "rss_kb": rss_kb(program.pid)}
    shown = f"{text_ms:.1f} ms" if text_ms is not None else "LOST (the text never reached the field)"
    line = f"  [{label}] #{n}: release→text {shown}"
    line += f" | program: M4A ready +{m4a} ms, paste +{paste} ms | RSS {row['rss_kb'] / 1024:.1f} MB"
    print(line, flush=True)
    return row


def stop_program(program):
    program.terminate()
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def configuration(args, ctx, records, seconds, dictations):
    """One program start, `dictations` dictations of a `seconds` clip with `records` in the history."""
    log = os.path.join(ctx["work"], f"program-{records}-{seconds}s.log")
    write_settings(ctx["api"], ctx["health"], ctx["token"], history_records(records, 7) if records else b"")
    program = subprocess.Popen([args.program], stdout=open(log, "w"), stderr=subprocess.STDOUT)
    rows = []
    try:
        if not wait_for(lambda: count_in(log, "✅ Keyboard monitoring started") > 0, 60):
            raise SystemExit(f"{log}: keyboard monitoring did not start")
        time.sleep(1.0)  # let the start-up settle, as a user would not dictate in the first second
        for n in range(1, dictations + 1):
            rows.append(dictate(ctx, log, program, n, seconds, f"{records} records, {seconds} s"))
    finally:
        stop_program(program)
    return rows


# Views a user may have open while dictating; "-closed" is the same view opened, then closed.
VIEWS = ["none", "settings-debug", "settings-history", "history-window",
         "settings-debug-closed", "settings-history-closed", "history-window-closed"]
SETTINGS_TITLE = "Wispertail Settings"
HISTORY_TITLE = "Wispertail History"
# Every view configuration is a signed-in user who sees the Debug pane, so only the view differs.
# (the stand-in's profile gives the account local@example.com).
DEBUG_USER = {"context_email": {"text": "local@example.com"}, "debug_options_address": {"text": "local@example.com"}}


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def settle(pid, timeout=60):
    """Waits until the program is idle: under 3 % of a core over a second."""
    hz = os.sysconf("SC_CLK_TCK")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        before = cpu_ticks(pid)
        time.sleep(1.0)
        if cpu_ticks(pid) - before <= 0.03 * hz:
            return True
    return False


def visible(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout
    return out.split()


def shown_views():
    return [t for t in (SETTINGS_TITLE, HISTORY_TITLE) if visible(t)]


def tray_icon():
    """The centre of the program's icon embedded in the tray's panel."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if '("wispertail" "Wispertail")' not in line:
            continue
        m = re.search(r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
        if m and int(m[1]) < 64 and int(m[2]) < 64:
            return int(m[3]) + int(m[1]) // 2, int(m[4]) + int(m[2]) // 2
    return None


def button_rect(args, text):
    out = subprocess.run([args.button, "rect", text], capture_output=True, text=True)
    return [int(v) for v in out.stdout.split()] if out.returncode == 0 else None


def click_at(x, y):
    run(["xdotool", "mousemove", str(x), str(y), "click", "1"])


def open_settings_from_tray(log):
    """Tray icon, then "Settings..." (the fifth entry for a signed-in user), as a user opens it."""
    for _ in range(8):
        icon = tray_icon()
        if icon:
            click_at(*icon)
            time.sleep(0.5)  # the menu maps
            run(["xdotool", "key", "Down", "Down", "Down", "Down", "Down", "Return"])
            if wait_for(lambda: visible(SETTINGS_TITLE), 5):
                return visible(SETTINGS_TITLE)[0]
            run(["xdotool", "key", "Escape"])
        time.sleep(1.0)
    raise SystemExit(f"{log}: the settings window did not open from the tray")


def window_origin(wid):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", out)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", out)
    return (int(x[1]), int(y[1])) if x and y else (0, 0)


def choose_pane(args, log, wid, pane, row, sign):
    """Clicks down the sidebar's rows (they are painted, not on the accessibility bus) until the pane
    shows its own button `sign`."""
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], stderr=subprocess.DEVNULL)
    left, top = window_origin(wid)
    # Rows are 34 points apart from about 26 down: the row where the pane should be, then the others.
    guess = top + 26 + 34 * row
    for y in [guess] + [y for y in range(top + 26, top + 420, 30) if abs(y - guess) > 10]:
        click_at(left + 100, y)
        if wait_for(lambda: button_rect(args, sign) is not None, 2, 0.2):
            return
    raise SystemExit(f"{log}: no sidebar row brought the {pane} pane ({sign!r} not found)")


def close_window(args, log, title):
    """Closes it as the title bar's close button does (through the window manager): one request,
    as a user clicks once; a window still open after it is a fault of ours and says so."""
    if subprocess.run([args.button, "close", title], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        raise SystemExit(f"{log}: no window {title!r} to close")
    if not wait_for(lambda: not visible(title), 5):
        raise SystemExit(f"{log}: the window {title!r} is still open 5 s after one close request")


def open_views(args, log, view):
    """Opens the configuration's view through the tray and the panes; returns the titles expected shown."""
    base = view.removesuffix("-closed")
    if base == "none":
        return []
    wid = open_settings_from_tray(log)
    if base == "settings-debug":
        choose_pane(args, log, wid, "Debug", 5, "Generate Performance Report")
        shown = [SETTINGS_TITLE]
    else:
        choose_pane(args, log, wid, "History", 3, "Open in Window")
        shown = [SETTINGS_TITLE]
        if base == "history-window":
            rect = button_rect(args, "Open in Window")
            click_at(rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)
            if not wait_for(lambda: visible(HISTORY_TITLE), 15):
                raise SystemExit(f"{log}: the history window did not open")
            # The window alone: the settings window (on History) goes, as after "then closed".
            close_window(args, log, SETTINGS_TITLE)
            shown = [HISTORY_TITLE]
    if view.endswith("-closed"):
        for title in shown:
            close_window(args, log, title)
        shown = []
    return shown


def seed_history(args, ctx, records):
    """A settings folder whose history store holds `records`: the older settings value is written and
    the program moves it into its store on a start of its own; the folder is kept for every run."""
    seed = os.path.join(ctx["work"], f"seed-{records}")
    write_settings(ctx["api"], ctx["health"], ctx["token"], history_records(records, 7) if records else b"", DEBUG_USER)
    if records:
        log = os.path.join(ctx["work"], f"program-seed-{records}.log")
        settings = os.path.join(settings_folder(), "com.wispertail.app.json")
        program = subprocess.Popen([args.program], stdout=open(log, "w"), stderr=subprocess.STDOUT)
        try:
            moved = f"📦 Moved {records} history records from the settings to "
            if not wait_for(lambda: count_in(log, moved) > 0, 300, 0.2):
                raise SystemExit(f"{log}: the {records} records were not moved into the history store")
            # The move is over once the settings no longer hold the old value.
            if not wait_for(lambda: count_in(settings, '"TranscriptionHistory"') == 0, 60, 0.2):
                raise SystemExit(f"{settings}: the moved history value stays in the settings")
            settle(program.pid)
        finally:
            stop_program(program)
        with sqlite3.connect(os.path.join(settings_folder(), "history.sqlite")) as db:
            stored = db.execute("SELECT COUNT(*) FROM records").fetchone()[0]
        if stored != records:
            raise SystemExit(f"the history store holds {stored} records, not {records}")
        print(f"history store seeded with {stored} records", flush=True)
    shutil.rmtree(seed, ignore_errors=True)
    shutil.copytree(settings_folder(), seed)
    return seed


def view_configuration(args, ctx, records, view, seed, label, dictations, start):
    """One program start on the seeded history with `view` opened, then an uncounted first
    dictation and `dictations` counted ones (numbered from `start`)."""
    log = os.path.join(ctx["work"], f"program-{records}-{label}-{start}.log")
    shutil.rmtree(settings_folder(), ignore_errors=True)
    shutil.copytree(seed, settings_folder())
    for tries in range(3):
        program = subprocess.Popen([args.program], stdout=open(log, "w"), stderr=subprocess.STDOUT)
        try:
            if not wait_for(lambda: count_in(log, "✅ Keyboard monitoring started") > 0, 60):
                raise SystemExit(f"{log}: keyboard monitoring did not start")
            if not wait_for(lambda: count_in(log, "✅ API token loaded successfully") > 0, 40):
                raise SystemExit(f"{log}: the token was not loaded")
            settle(program.pid)
            expected = open_views(args, log, view)
            break
        except SystemExit as e:
            stop_program(program)
            if tries == 2:
                raise
            # Started again on the same history: a window that would not open or close says so.
            print(f"  [{records} records, {label}] {e}; the program starts again", flush=True)
            ctx.setdefault("retries", []).append(f"{records} records, {label}: {e}")
            shutil.rmtree(settings_folder(), ignore_errors=True)
            shutil.copytree(seed, settings_folder())
    rows = []
    try:
        settle(program.pid)
        if shown_views() != expected:
            raise SystemExit(f"{log}: {view}: windows shown {shown_views()}, expected {expected}")
        print(f"  [{records} records, {label}] shown before dictating: {', '.join(expected) or 'no window'}"
              f" | load average {os.getloadavg()[0]:.2f}", flush=True)
        # The first dictation after a start warms the caches up; it is not what a view adds.
        dictate(ctx, log, program, 1, args.clip, f"{records} records, {label}, warm-up")
        for n in range(1, dictations + 1):
            row = dictate(ctx, log, program, n + 1, args.clip, f"{records} records, {label}")
            row["n"] = start + n - 1
            rows.append(row)
        after = shown_views()
        if after != expected:
            print(f"  [{records} records, {label}] WARNING: shown after the dictations: {after}", flush=True)
    finally:
        stop_program(program)
    return rows


def view_runs(args, ctx, histories, views):
    """Per history size, every view configuration in turn on the same seeded history, and "none" again
    at the end as a control of the machine's drift. With rounds, each configuration's dictations are
    split over that many program starts, the configurations taking turns, so a drift of the machine's
    load falls on all of them alike."""
    order = list(views) + (["none"] if "none" in views and len(views) > 1 else [])
    results = {}
    loads = {}
    for records in histories:
        seed = seed_history(args, ctx, records)
        for r in range(args.rounds):
            share = args.dictations // args.rounds + (1 if r < args.dictations % args.rounds else 0)
            for i, view in enumerate(order):
                label = view if i < len(views) else "none (control)"
                rows = results.setdefault((records, label), [])
                load_before = os.getloadavg()[0]
                rows += view_configuration(args, ctx, records, view, seed, label, share, len(rows) + 1)
                low, high = loads.get((records, label), (load_before, load_before))
                now = os.getloadavg()[0]
                loads[(records, label)] = (min(low, load_before, now), max(high, load_before, now))
    return results, loads


def report_views(results, loads, histories):
    print("\n=== Release → text with views open (external clock: key release through XTest to the reply"
          " in the text field) ===")
    print(f"{'records':>7}  {'view':<26}{'n':>3}  {'median':>8}  {'p90':>8}  {'worst':>8}  {'lost':>4}"
          f"  {'× none':>7}  {'p90 ×':>6}  {'paste':>6}  {'load':>9}  goal (median within 10 % of none)")
    for records in histories:
        base = None
        for (r, label), rows in results.items():
            if r != records:
                continue
            text = [x["text_ms"] if x["text_ms"] is not None else float("inf") for x in rows]
            lost = sum(1 for x in rows if x["text_ms"] is None)
            paste = [x["paste_ms"] for x in rows if x["paste_ms"] is not None]
            med, p90, worst = statistics.median(text), percentile(text, 0.9), max(text)
            if label == "none":
                base = (med, p90)
            ratio = med / base[0] if base else float("nan")
            ratio90 = p90 / base[1] if base else float("nan")
            goal = "" if label == "none" else ("within" if ratio <= 1.10 and not lost else "MISSED")
            load = loads.get((r, label), (float("nan"), float("nan")))
            print(f"{records:>7}  {label:<26}{len(rows):>3}  {med:>8.1f}  {p90:>8.1f}  {worst:>8.1f}  {lost:>4}"
                  f"  {ratio:>7.2f}  {ratio90:>6.2f}  {statistics.median(paste) if paste else float('nan'):>6g}"
                  f"  {load[0]:>4.1f}-{load[1]:<4.1f}  {goal}")


def percentile(values, p):
    v = sorted(values)
    if not v:
        return None
    k = (len(v) - 1) * p
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--textfield", required=True)
    p.add_argument("--history", default="0,1000,5000")
    p.add_argument("--dictations", type=int, default=50)
    p.add_argument("--long-clips", default="60,300")
    p.add_argument("--long-dictations", type=int, default=3)
    p.add_argument("--memory-dictations", type=int, default=100)
    p.add_argument("--views", default="",
                   help="view configurations to compare instead (comma-separated, or 'all'): " + ",".join(VIEWS))
    p.add_argument("--clip", type=int, default=5, help="seconds of each dictation in the view comparison")
    p.add_argument("--button", help="the accessibility button helper (wt_atspi_button), for --views")
    p.add_argument("--rounds", type=int, default=1,
                   help="program starts per view configuration, taking turns (the dictations split among them)")
    args = p.parse_args()
    views = VIEWS if args.views == "all" else [v for v in args.views.split(",") if v]
    for v in views:
        if v not in VIEWS:
            raise SystemExit(f"unknown view configuration {v!r} (known: {', '.join(VIEWS)})")
    if views and not args.button:
        raise SystemExit("--views needs --button")
    histories = [int(x) for x in args.history.split(",") if x]
    long_clips = [int(x) for x in args.long_clips.split(",") if x]

    work = tempfile.mkdtemp(prefix="wt-latency.")
    ctx = {"work": work, "token": f"wt-bench-token-{os.getpid()}", "keycode": trigger_keycode()}
    run(["pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=16000", "channels=1", "norewinds=1"])
    run(["pactl", "set-default-source", "mic.monitor"])
    service_out = os.path.join(work, "service.out")
    service = subprocess.Popen([args.service, "--token", ctx["token"], "--record", os.path.join(work, "requests.jsonl")],
                               stdout=open(service_out, "w"), stderr=subprocess.STDOUT)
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
    ctx["clips"] = {s: make_clip(work, s, s) for s in sorted({args.clip} if views else {5, *long_clips})}

    if views:
        try:
            results, loads = view_runs(args, ctx, histories, views)
        finally:
            field.stop()
            service.terminate()
            service.wait()
        report_views(results, loads, histories)
        for line in ctx.get("retries", []):
            print(f"started again: {line}")
        shutil.rmtree(work, ignore_errors=True)
        return

    results = {}
    try:
        for records in histories:
            n = args.dictations
            if records == max(histories):
                n = max(n, args.memory_dictations)
            results[(records, 5)] = configuration(args, ctx, records, 5, n)
        for seconds in long_clips:
            results[(max(histories), seconds)] = configuration(args, ctx, max(histories), seconds,
                                                               args.long_dictations)
    finally:
        field.stop()
        service.terminate()
        service.wait()

    print("\n=== Figures (external clock: key release through XTest to the reply in the text field;"
          " program: its own E2E marks) ===")
    top = max(histories)
    for (records, seconds), rows in sorted(results.items()):
        text = [r["text_ms"] if r["text_ms"] is not None else float("inf") for r in rows]
        lost = sum(1 for r in rows if r["text_ms"] is None)
        m4a = [r["m4a_ms"] for r in rows if r["m4a_ms"] is not None]
        paste = [r["paste_ms"] for r in rows if r["paste_ms"] is not None]
        print(f"{records:>5} records, {seconds:>3} s clip, {len(rows)} dictations: release→text median "
              f"{statistics.median(text):.1f} ms, p90 {percentile(text, 0.9):.1f} ms, worst {max(text):.1f} ms"
              f" | M4A ready median {statistics.median(m4a) if m4a else float('nan'):g} ms, worst "
              f"{max(m4a) if m4a else float('nan'):g} ms | program's paste mark median "
              f"{statistics.median(paste) if paste else float('nan'):g} ms" + (f" | {lost} LOST" if lost else ""))

    print("\n=== Goals ===")
    base = results.get((top, 5), [])
    text = [r["text_ms"] if r["text_ms"] is not None else float("inf") for r in base]
    if text:
        p90, worst = percentile(text, 0.9), max(text)

        def judged(ok):
            if len(text) >= 50:
                return verdict(ok)
            return f"NOT JUDGED ({len(text)} of the 50 dictations the goal asks for; this run {verdict(ok)})"
        print(f"release→text at {top} records, p90 {p90:.1f} ms (goal < 150 ms): {judged(p90 < 150)}")
        print(f"release→text at {top} records, worst {worst:.1f} ms (goal < 300 ms): {judged(worst < 300)}")
    rss = [r["rss_kb"] for r in base]
    if len(rss) >= 11:  # a line needs two readings from dictation 10 on
        last = min(len(rss), 100)
        # The heap breathes by some MB around each history write, so the trend of
        # a least-squares line over the span is judged, not two single readings.
        xs, ys = list(range(10, last + 1)), [v / 1024 for v in rss[9:last]]
        mx, my = statistics.fmean(xs), statistics.fmean(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
        growth = slope * (last - 10)
        span = f"dictation 10 → {last} (trend; readings {min(ys):.1f}-{max(ys):.1f} MB)"
        if last < 100:
            print(f"resident memory {span}: {growth:+.2f} MB (goal within 2 MB from 10 to 100): "
                  f"NOT JUDGED (the run had {len(rss)} dictations)")
        else:
            print(f"resident memory {span}: {growth:+.2f} MB (goal within 2 MB): {verdict(abs(growth) <= 2)}")
    else:
        print("resident memory: NOT JUDGED (fewer than 11 dictations)")
    if (top, 300) in results:
        m4a = [r["m4a_ms"] for r in results[(top, 300)] if r["m4a_ms"] is not None]
        if m4a:
            print(f"release→M4A ready at 300 s, worst of {len(m4a)}: {max(m4a)} ms (goal < 30 ms): "
                  f"{verdict(max(m4a) < 30)}")
    else:
        print("release→M4A ready at 300 s: NOT RUN")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
