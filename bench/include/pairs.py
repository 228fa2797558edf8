#!/usr/bin/python3
"""Alternating pairs for the benchmark scripts: ours, then the peer, the
order turned every other pair, both run once first so fonts and files are
warm alike; the ratio ours / peer is taken per pair and reported as its
median and spread (least..most) over at least five pairs.

As a module: timed(), alternate(), spread(). As a command, for the shell
scripts (each command a shell string, run whole):

  pairs.py [--pairs N] [--cpu | --reported] [--label TEXT] [--cwd DIR]
           --ours COMMAND --peer COMMAND

--cpu takes the children's processor time instead of the clock;
--reported takes the first number a command prints on its last line
(the same work timed inside each process: both sides must print it in
the same unit). Prints one line: the label, both medians, the ratio and
its spread, the pairs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

MINIMUM = 5


def timed(argv, cwd=None, env=None, shell=False, output=False, allowed=(0,)):
    """Runs one process to its end; answers its wall seconds (and its
    standard output). An exit status not allowed stops the benchmark with
    the command's last words."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, cwd=cwd, env=env, shell=shell, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    out, err = p.communicate()
    wall = time.monotonic() - t0
    if p.returncode not in allowed:
        sys.exit("%s failed (status %d):\n%s" % (argv if shell else " ".join(argv), p.returncode,
                                                 (err or out)[-2000:].decode(errors="replace")))
    return (wall, out.decode(errors="replace")) if output else wall


def child_cpu():
    """Processor seconds of the ended children so far: the growth over one
    timed() is that run's (getrusage's microseconds: os.times counts clock
    ticks, a tenth of a short export)."""
    import resource
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def alternate(ours, peer, pairs=MINIMUM, warm=True):
    """Calls ours() and peer() in alternating pairs; each answers a number
    or a tuple of numbers (several measures of one run). Answers the lists
    of ours and the peer's answers, pair by pair."""
    if warm:
        ours()
        peer()
    a, b = [], []
    for i in range(max(pairs, MINIMUM)):
        if i % 2:
            b.append(peer())
            a.append(ours())
        else:
            a.append(ours())
            b.append(peer())
    return a, b


def column(values, k=None):
    return [v if k is None else v[k] for v in values]


def ratios(a, b, k=None):
    return [x / y if y else float("nan") for x, y in zip(column(a, k), column(b, k))]


def spread(values):
    """'median [least..most]' of a list of ratios."""
    return "%.2f [%.2f..%.2f]" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--pairs", type=int, default=MINIMUM)
    how = ap.add_mutually_exclusive_group()
    how.add_argument("--cpu", action="store_true")
    how.add_argument("--reported", action="store_true")
    ap.add_argument("--label", default="")
    ap.add_argument("--cwd")
    ap.add_argument("--ours", required=True)
    ap.add_argument("--peer", required=True)
    a = ap.parse_args()

    def run(command):
        before = child_cpu()
        wall, out = timed(command, cwd=a.cwd, shell=True, output=True)
        if a.cpu:
            return child_cpu() - before
        if a.reported:
            last = (out.strip().splitlines() or [""])[-1].split()
            try:
                return float(last[0])
            except (IndexError, ValueError):
                sys.exit("%s printed no time on its last line" % command)
        return wall

    ours, peer = alternate(lambda: run(a.ours), lambda: run(a.peer), a.pairs)
    unit = "s (processor)" if a.cpu else "(as printed)" if a.reported else "s"
    print("%s: ours %.4g, peer %.4g %s; ratio %s, %d pairs" % (
        a.label or a.ours, statistics.median(ours), statistics.median(peer), unit,
        spread(ratios(ours, peer)), len(ours)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
