#!/usr/bin/env python3
"""Every source of ours is compiled with the warnings the build asks for:
-Wall and -Wextra, and with --werror (a build with TILVEX_WERROR) -Werror,
none of them taken back by -w or -Wno-error. A target that sets its own
COMPILE_OPTIONS drops the folder's and would build without them.

Usage: check_warnings.py <build tree> <source tree> [--werror]. Prints each
source compiled without them; exit 1 on any."""
import json
import os
import shlex
import sys


def ours(path, source, build):
    """Our sources: in the source tree, or the batches the build makes of them."""
    return path.startswith(source + os.sep) or (path.startswith(build + os.sep) and '/Unity/unity_' in path)


def missing(words, werror):
    wanted = ['-Wall', '-Wextra'] + (['-Werror'] if werror else [])
    gone = [w for w in wanted if w not in words]
    taken_back = [w for w in words if w == '-w' or (werror and w.startswith('-Wno-error'))]
    return gone + ['(taken back by %s)' % w for w in taken_back]


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    if len(args) != 2:
        print(__doc__)
        return 2
    build, source = (os.path.realpath(a) for a in args)
    werror = '--werror' in argv
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    faults, checked = [], 0
    for e in entries:
        path = os.path.realpath(os.path.join(e['directory'], e['file']))
        if not ours(path, source, build):
            continue
        checked += 1
        words = e['arguments'] if 'arguments' in e else shlex.split(e['command'])
        gone = missing(words, werror)
        if gone:
            faults.append('%s: compiled without %s' % (os.path.relpath(path, source if path.startswith(source)
                                                                      else build), ', '.join(gone)))
    for f in sorted(set(faults)):
        print(f)
    print('%d sources checked, %d without the warnings' % (checked, len(set(faults))))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
