#!/usr/bin/env python3
"""Each source of a batched (unity) target compiles on its own: the test
build compiles some libraries a batch of sources at a time, where one
source's includes serve the next, but the release build compiles each
alone. Every source a batch holds is checked for syntax with the batch's
own command.

Usage: check_alone.py <build tree> [jobs]. Prints each failing source and
the compiler's first lines; exit 1 on any."""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

BATCHED = re.compile(r'^#include "([^"]+)"', re.M)


def alone_commands(entry):
    """The batch's command once for each source it holds, syntax only. A
    batch's first source, with nothing before it, was compiled alone by the
    build itself."""
    with open(entry['file'], encoding='utf-8') as f:
        text = f.read()
    sources = BATCHED.findall(text)
    first = BATCHED.search(text)
    if first and re.fullmatch(r'\s*(/\*.*?\*/\s*)*', text[:first.start()], re.S):
        sources = sources[1:]
    words = shlex.split(entry['command'])
    kept = []
    skip = False
    for w in words:
        if skip:
            skip = False
            continue
        if w in ('-o', '-MF', '-MT', '-c'):
            skip = True
            continue
        if w in ('-MD', '-MMD') or w == entry['file'] or w.startswith('-fsanitize'):
            continue
        kept.append(w)
    # The compiler cache has nothing to keep of a syntax check.
    if kept and os.path.basename(kept[0]) == 'ccache':
        kept = kept[1:]
    return [(s, kept + ['-O0', '-fsyntax-only', s]) for s in sources]


def main():
    build = sys.argv[1]
    # The cores this process may use, not the machine's: under taskset a
    # compiler for each of the machine's cores would only queue for them.
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else len(os.sched_getaffinity(0)) or 2
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    batches = [e for e in entries if re.search(r'/Unity/unity_\d+_(cxx|c)\.(cxx|c)$', e['file'])]
    if not batches:
        print('no batched sources in this build')
        return 0
    checks = [c for e in batches for c in alone_commands(e)]

    def run(check):
        source, command = check
        r = subprocess.run(command, cwd=build, capture_output=True, text=True)
        return source, r.returncode, r.stderr

    faults = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, rc, err in pool.map(run, checks):
            if rc != 0:
                faults += 1
                print(f'{source} does not compile alone:')
                print('\n'.join(err.splitlines()[:8]))
    print(f'{len(checks)} sources checked, {faults} do not compile alone')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
