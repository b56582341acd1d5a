#!/usr/bin/env python3
"""The real program's live heap under heaptrack, folded into the subsystems that own it.

  run   (inside the private desktop) starts the program under heaptrack, waits for
        start-up to settle, takes N dictations of a 5 s espeak-ng clip against the
        stand-in service, waits 30 s and ends it with SIGTERM; beside the data file
        it notes the moment that is "30 s after the last dictation".
  table reads a heaptrack data file and prints the live heap by owner before the first
        dictation, at that moment and at the peak of the run.
Each allocation goes to the innermost frame of its backtrace that names one of our
subsystems; an allocation with none of ours on its stack goes to the library it was
made in. Release builds inline a lot, so a few allocations of ours land in "other".
bench/heap-by-owner.sh runs both.
"""
import argparse
import collections
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Ours: matched against function names, innermost frame first. The file recogniser
# shares the decoder's construction with the live one, so its entry points come first.
OURS = [
    ("file recognizer", r"SphinxSpeechRecognizer::(recognizeFile|decodeFile)|SpeechFileDecoder"),
    ("live recognizer", r"SphinxSpeechRecognizer|SpeechRecognitionService|SpeechDetectionService|MonoResampler"),
    ("history store/SQLite", r"HistoryStore|TranscriptionHistory|HistoryRetry|StatsManager|HistoryWindow"),
    ("dictionary store/SQLite", r"CorrectionStore|DictionaryStore|DictionaryManager"),
    ("string tables", r"LocalizationService|StringsFile|ResourceBundle"),
    ("catalogues", r"Catalog|LanguageService|LanguageMapper|LanguageOrder|ProfessionService|ToneService|"
                   r"StyleManager|AIProviderService"),
    ("FFmpeg", r"LibavAacOutput|AudioConverter|SoundDecoder|DeferredLibav"),
    ("PulseAudio", r"PulseAudioInput|PulseSoundOutput|PulseSoundPlayer|PulseSystemVolume|PulseAudioFilePlayer"),
    ("Qt widgets/fonts/icons", r"SymbolIcons"),
]
# Libraries, for allocations with none of ours on the stack: matched against the module.
LIBRARIES = [
    ("live recognizer", r"libpocketsphinx|libsphinxbase"),
    ("history store/SQLite", r"libsqlite3"),
    ("FFmpeg", r"libav(codec|format|util|filter)|libsw(resample|scale)"),
    ("PulseAudio", r"libpulse"),
    ("Qt widgets/fonts/icons", r"libQt6(Widgets|Gui|Svg|XcbQpa)|libfontconfig|libfreetype|libharfbuzz|libpng|libxcb|"
                               r"libX11|libxkbcommon|libEGL|libGL|/qt6/plugins/"),
]
ORDER = ["live recognizer", "file recognizer", "history store/SQLite", "dictionary store/SQLite",
         "Qt widgets/fonts/icons", "string tables", "catalogues", "FFmpeg", "PulseAudio", "other"]


# ---------------------------------------------------------------- run

def find_child(parent, name, timeout):
    """The heaptrack script starts the program as its child."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid == parent and comm == name[:15]:
                return int(entry)
        time.sleep(0.05)
    return None


def run_program(args):
    from dictation_latency import count_in, history_records, rss_kb, wait_for, write_settings
    from dictation_memory import close, desktop, dictate
    ctx = desktop(args, "wt-heap.")
    os.makedirs(args.out, exist_ok=True)
    try:
        for dictations in (int(x) for x in args.dictations.split(",") if x):
            base = os.path.join(args.out, f"heaptrack-{args.history}-{dictations}")
            for stale in (base + ".zst", base + ".gz", base + ".json"):
                if os.path.exists(stale):
                    os.remove(stale)
            log = base + ".log"
            write_settings(ctx["api"], ctx["health"], ctx["token"],
                           history_records(args.history, 7) if args.history else b"")
            started = time.monotonic()
            tracker = subprocess.Popen(["heaptrack", "-o", base, args.program], stdout=open(log, "w"),
                                       stderr=subprocess.STDOUT)
            pid = find_child(tracker.pid, os.path.basename(args.program), 30)
            if pid is None:
                raise SystemExit(f"{log}: the program did not start under heaptrack")
            if not wait_for(lambda: count_in(log, "✅ Keyboard monitoring started") > 0, 120):
                raise SystemExit(f"{log}: keyboard monitoring did not start")
            time.sleep(5.0)
            settled = time.monotonic() - started
            landed = sum(dictate(ctx, log, n, ctx["clip"]) for n in range(1, dictations + 1))
            last = time.monotonic() - started
            time.sleep(30.0)
            rss = rss_kb(pid)
            quit_at = time.monotonic() - started
            os.kill(pid, signal.SIGTERM)
            tracker.wait(180)
            with open(base + ".json", "w") as f:
                json.dump({"history": args.history, "dictations": dictations, "landed": landed,
                           "settled_ms": settled * 1000, "last_dictation_ms": last * 1000,
                           "quit_ms": quit_at * 1000, "rss_kb_under_heaptrack": rss,
                           "no_speech": count_in(log, "Final effectiveSpeechDetected: false")}, f)
            print(f"{args.history} records, {dictations} dictations: {landed} landed, data in {base}.zst",
                  flush=True)
    finally:
        close(ctx)


# ---------------------------------------------------------------- table

def events(path):
    reader = subprocess.Popen(["zstdcat" if path.endswith(".zst") else "zcat", path], stdout=subprocess.PIPE,
                              text=True, errors="replace", bufsize=1 << 20)
    for line in reader.stdout:
        yield line
    reader.wait()


def parse(path):
    """The file's frames (module, function names), backtrace nodes (frame, parent) and
    allocation records (size, backtrace)."""
    strings, ips, traces, records = [""], [None], [None], []
    # ips: (module, [function names]); traces: (ip, parent)
    for line in events(path):
        kind = line[:1]
        if kind == "s":
            parts = line.rstrip("\n").split(" ", 2)
            strings.append(parts[2] if len(parts) > 2 else "")
        elif kind == "i":
            fields = [int(x, 16) for x in line.split()[1:]]
            names = [strings[fields[i]] for i in range(2, len(fields), 3) if fields[i]]
            ips.append((strings[fields[1]], names))
        elif kind == "t":
            ip, parent = (int(x, 16) for x in line.split()[1:3])
            traces.append((ip, parent))
        elif kind == "a":
            size, trace = (int(x, 16) for x in line.split()[1:3])
            records.append((size, trace))
    return ips, traces, records


def owners_of(ips, traces, records):
    """The owner of each allocation record."""
    ours = [(owner, re.compile(rx)) for owner, rx in OURS]
    libs = [(owner, re.compile(rx)) for owner, rx in LIBRARIES]
    memo = {0: (None, None)}

    def classify(trace):
        chain = []
        while trace not in memo:
            chain.append(trace)
            trace = traces[trace][1]
        found = memo[trace]
        for t in reversed(chain):  # outermost first, so the innermost match wins
            module, names = ips[traces[t][0]]
            mine = next((o for o, rx in ours for n in names if rx.search(n)), None)
            lib = next((o for o, rx in libs if rx.search(module)), None)
            found = (mine or found[0], lib or found[1])
            memo[t] = found
        return found

    return [(lambda f: f[0] or f[1] or "other")(classify(trace)) for _, trace in records]


def snapshots(path, records, owner, moments):
    """Live bytes per owner at the last timestamp not after each moment (ms), and at the
    first timestamp after the peak of the total."""
    live = collections.Counter()
    total, peak, peak_owners = 0, -1, None
    sizes = [r[0] for r in records]
    pending = sorted(moments)
    taken = {}
    for line in events(path):
        kind = line[:1]
        if kind == "+":
            i = int(line[2:], 16)
            live[owner[i]] += sizes[i]
            total += sizes[i]
            if total > peak:
                peak, peak_owners = total, None
        elif kind == "-":
            i = int(line[2:], 16)
            live[owner[i]] -= sizes[i]
            total -= sizes[i]
        elif kind == "c":
            t = int(line[2:], 16)
            if peak_owners is None and peak >= 0:
                peak_owners = dict(live)
            while pending and t > pending[0]:
                taken[pending.pop(0)] = dict(live)
    for moment in pending:
        taken[moment] = dict(live)
    return [taken[m] for m in moments], peak_owners if peak_owners is not None else dict(live)


def table(args):
    base = args.data[:-4] if args.data.endswith((".zst", ".gz")) else args.data
    data = args.data if os.path.exists(args.data) else next(
        p for p in (base + ".zst", base + ".gz") if os.path.exists(p))
    meta = {}
    if os.path.exists(base + ".json"):
        with open(base + ".json") as f:
            meta = json.load(f)
    at_ms = args.at_ms if args.at_ms is not None else meta.get("quit_ms", 1e18) - 1000
    before_ms = meta.get("settled_ms", 0)
    ips, traces, records = parse(data)
    owners = owners_of(ips, traces, records)
    (before, at), peak = snapshots(data, records, owners, [before_ms, at_ms])
    title = (f"{meta.get('history', '?')} records, {meta.get('dictations', '?')} dictations "
             f"({meta.get('landed', '?')} landed, no-speech verdicts {meta.get('no_speech', '?')})")
    print(f"{title}: live heap (MB) before the first dictation, 30 s after the last and at the run's peak")
    print(f"  {'owner':<26}{'before':>9}{'30 s after':>12}{'peak':>9}")
    for name in ORDER + sorted(set(at) - set(ORDER)):
        b, a, p = (snap.get(name, 0) / 1048576 for snap in (before, at, peak))
        print(f"  {name:<26}{b:>9.2f}{a:>12.2f}{p:>9.2f}")
    b, a, p = (sum(snap.values()) / 1048576 for snap in (before, at, peak))
    print(f"  {'total':<26}{b:>9.2f}{a:>12.2f}{p:>9.2f}")
    if meta.get("rss_kb_under_heaptrack"):
        print(f"  (RSS 30 s after under heaptrack: {meta['rss_kb_under_heaptrack'] / 1024:.1f} MB, "
              f"heaptrack's own memory included)")
    if args.top:
        which = f" of {args.owner}" if args.owner else ""
        print(f"  largest live allocation sites{which} 30 s after (first frames past the allocators):")
        top_sites(data, (ips, traces, records), owners, at_ms, args.top, args.owner)


def top_sites(data, parsed, owners, at_ms, count, only=None):
    """The largest live allocation sites at at_ms, named by their first three frames."""
    ips, traces, records = parsed
    live = collections.Counter()
    for line in events(data):
        kind = line[:1]
        if kind == "+":
            i = int(line[2:], 16)
            live[i] += 1
        elif kind == "-":
            live[int(line[2:], 16)] -= 1
        elif kind == "c" and int(line[2:], 16) > at_ms:
            break
    skip = re.compile(r"^(malloc|calloc|realloc|operator new|QArrayData::|QListData|g_malloc|g_realloc|"
                      r"g_slice|qMalloc|std::|__gnu_cxx|QByteArray::|QString::|QtPrivate::)")
    sites = collections.Counter()
    for i, n in live.items():
        if n <= 0 or (only and owners[i] != only):
            continue
        frames, t = [], records[i][1]
        while t and len(frames) < 3:
            module, names = ips[traces[t][0]]
            name = names[0] if names else f"?? ({os.path.basename(module)})"
            if not skip.match(name):
                frames.append(name[:70])
            t = traces[t][1]
        sites[" <- ".join(frames)] += n * records[i][0]
    for site, size in sites.most_common(count):
        print(f"    {size / 1048576:8.2f} MB  {site}")


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--program", required=True)
    r.add_argument("--service", required=True)
    r.add_argument("--textfield", required=True)
    r.add_argument("--history", type=int, default=0)
    r.add_argument("--dictations", default="1,10")
    r.add_argument("--out", required=True)
    t = sub.add_parser("table")
    t.add_argument("data")
    t.add_argument("--at-ms", type=float, help="the moment to show (default: 1 s before the quit)")
    t.add_argument("--top", type=int, default=0, help="also list this many largest allocation sites")
    t.add_argument("--owner", help="list the sites of this owner only")
    args = p.parse_args()
    run_program(args) if args.command == "run" else table(args)


if __name__ == "__main__":
    main()
