#!/usr/bin/env python3
"""What the main thread ran in its long gaps: reads a start's ticks and perf samples as
main-thread-gaps.sh --perf DIR leaves them, and prints, for each gap over the threshold,
how many of the main thread's samples fell in it and the functions most of them were in
(inclusive: a sample counts for every function on its stack).
    bench/gap_stacks.py DIR/perf-LABEL.data DIR/ticks-LABEL.txt [--over MS] [--top N]
"""
import argparse
import collections
import subprocess


def samples(data):
    """(time in ms, tid, [function names, leaf first]) of every sample."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,ip,sym,dso"],
                         capture_output=True, text=True, errors="replace").stdout
    head, stack = None, []
    for line in out.splitlines() + [""]:
        if not line.strip():
            if head:
                yield head[0], head[1], stack
            head, stack = None, []
        elif not line.startswith("\t"):
            parts = line.split()
            head = (float(parts[1].rstrip(":")) * 1000, int(parts[0]))
        else:
            parts = line.split(None, 1)
            if len(parts) == 2:
                name = parts[1].rsplit(" (", 1)[0]
                stack.append(name.split("+0x")[0])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("data")
    p.add_argument("ticks")
    p.add_argument("--over", type=float, default=30)
    p.add_argument("--top", type=int, default=12)
    args = p.parse_args()
    with open(args.ticks) as f:
        ticks = [float(x) for x in f if x.strip()]
    gaps = [(a, b) for a, b in zip(ticks, ticks[1:]) if b - a > args.over]
    every = list(samples(args.data))
    if not every:
        raise SystemExit("no samples")
    # The main thread's id is the process's, the lowest of the program's threads.
    main_tid = min(tid for _, tid, _ in every)
    mine = [(t, s) for t, tid, s in every if tid == main_tid]
    print(f"{len(mine)} main-thread samples; {len(gaps)} gaps over {args.over:g} ms")
    for a, b in gaps:
        inside = [s for t, s in mine if a <= t <= b]
        counts = collections.Counter()
        for s in inside:
            for name in set(s):
                counts[name] += 1
        print(f"\ngap {b - a:.1f} ms at +{a - ticks[0]:.0f} ms from the probe's start: {len(inside)} samples")
        for name, n in counts.most_common(args.top):
            print(f"  {n:4d}  {name[:140]}")


if __name__ == "__main__":
    main()
