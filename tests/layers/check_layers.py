#!/usr/bin/env python3
"""The Layout's order, checked on the source tree.

Every folder of the product has a rank (RANKS below). A file may include
headers of its own rank or a lower one, and system headers; a target made
in a folder may link (PUBLIC, PRIVATE or INTERFACE) targets of its own rank
or a lower one, and the link graph has no cycle; a weak symbol in one layer
that a higher layer's strong definition replaces is an upward call in
disguise. Weak symbols, defined or only referred to, are found in the
sources (`__attribute__((weak))`, `[[gnu::weak]]`, `#pragma weak`), their
strong definitions by a file-scope definition of the same name in a higher
folder's sources. Every folder of the product needs a row.

Usage: check_layers.py <source tree>. Prints each fault with file:line and
the ranks; exit 1 on any, 2 when the tree is not one."""
import os
import re
import sys
from collections import namedtuple

# (folder, rank, why). The longest folder that holds a path gives its rank.
# The ranks are the order of building's steps; a half step is a folder that
# sits on top of the step's shared part.
RANKS = [
    ('platform', 0, 'what Linux lacks; the search library links it, it links nothing of ours'),
    ('platform/draw', 0, "the page drawing over cairo and FreeType; system libraries only"),
    ('findel', 1, 'the search library every program links'),
    ('core/kernel', 2, 'the interpreter kernel and the runtime utilities'),
    ('core/graphics', 3, 'graphics and rendering over the driver registry'),
    ('core/devices', 4, 'the output drivers and the document writer'),
    ('core/fonts', 5, 'font programs, conversion and metrics'),
    ('core/edit', 6, 'the source text engine'),
    ('core/dvi', 7, 'DVI documents and the engine binding'),
    ('platform/kernset', 7, 'the engine library the binding loads at run time (never linked); '
                            "it shares the binding's DVI format module"),
    ('core/pages', 7, "the page view's side of the page process (pagerun reads DVI); "
                      'below the windows that start it'),
    ('tools', 7.5, 'command-line programs: above the core they link, below every window; '
                   "the runner's command-line module serves the dialog host too"),
    ('filters', 7.5, 'command-line programs over the kernel and the fonts, no window'),
    ('windows/common', 8, 'what the windows and the shell share, known by no window'),
    ('windows', 8.5, 'the document windows'),
    ('apps/channel', 9, 'the command channel every windowed program shares'),
    ('apps/appkit', 9, "the small programs' shared toolkit helpers"),
    ('apps/quillet', 9.5, "the editor's shell, which the other windowed programs share"),
    ('apps', 10, 'the programs, each its own folder, above everything they link'),
]
# Product folders; the rest (tests, bench, data, scripts, docs, cmake) use
# every layer and are no layer.
TOPS = ('findel', 'core', 'platform', 'windows', 'apps', 'tools', 'filters')

# Faults the tree keeps, each with its reason: (kind, what, why). `what`
# is the faulty edge as the checker names it.
KNOWN = [
    ('weak', 'PS_RestrictedStateOff',
     "the page process's test build switches the restricted state off by its "
     "own definition over the kernel's weak default (0); as a seam the switch "
     "would be in every program, and as a weak reference every program would "
     'take it from the loader'),
]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.M)
CALL = re.compile(r'\b(add_library|add_executable|target_link_libraries)\s*\(', re.I)
HEADER_ENDINGS = ('.h', '.hh', '.hpp', '.inc')
SOURCE_ENDINGS = HEADER_ENDINGS + ('.c', '.cc', '.cpp', '.cxx')
SKIP = {'.git', 'build', 'Testing'}
LINK_WORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'LINK_PUBLIC', 'LINK_PRIVATE',
              'LINK_INTERFACE_LIBRARIES', 'debug', 'optimized', 'general'}
WEAK = re.compile(r'__attribute__\s*\(\(\s*weak\s*\)\)|\[\[\s*gnu::weak\s*\]\]')
PRAGMA_WEAK = re.compile(r'^[ \t]*#[ \t]*pragma[ \t]+weak[ \t]+(\w+)', re.M)

Fault = namedtuple('Fault', 'where kind what text')


def rank_of(rel):
    """(folder, rank) of a path relative to the tree, or None."""
    best = None
    for folder, rank, _ in RANKS:
        if rel == folder or rel.startswith(folder + '/'):
            if best is None or len(folder) > len(best[0]):
                best = (folder, rank)
    return best


def show(rank):
    return '%g' % rank


def walk(root):
    for top in TOPS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP)
            for name in sorted(files):
                yield os.path.relpath(os.path.join(folder, name), root)


def text_of(root, rel):
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        return f.read()


def line_at(text, offset):
    return text.count('\n', 0, offset) + 1


def without_comments(text):
    """The text with comments blanked, lines kept."""
    def blank(m):
        return re.sub(r'[^\n]', ' ', m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"',
                  lambda m: m.group(0) if m.group(0).startswith('"') else blank(m), text, flags=re.S)


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = list(walk(root))
        self.known = set(self.files)
        self.sources = [f for f in self.files if f.endswith(SOURCE_ENDINGS)]
        self.headers = {}
        for f in self.files:
            if f.endswith(HEADER_ENDINGS):
                self.headers.setdefault(os.path.basename(f), []).append(f)
        self._texts, self._code = {}, {}

    def text(self, rel):
        if rel not in self._texts:
            self._texts[rel] = text_of(self.root, rel)
        return self._texts[rel]

    def code(self, rel):
        """The text without its comments."""
        if rel not in self._code:
            self._code[rel] = without_comments(self.text(rel))
        return self._code[rel]

    def resolve(self, includer, name):
        """The tree's header an include names, or None for a system header.
        Beside the includer first, as the compiler looks; then by its path's
        tail; a name that several folders hold is taken as the own folder's,
        else the lowest one's: no fault is claimed that the include path
        might not make."""
        beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if beside in self.known:
            return beside
        candidates = [h for h in self.headers.get(os.path.basename(name), [])
                      if h == name or h.endswith('/' + name)]
        if not candidates:
            return None
        own = rank_of(includer)
        for h in candidates:
            if own and rank_of(h) and rank_of(h)[0] == own[0]:
                return h
        return min(candidates, key=lambda h: (rank_of(h) or ('', -1))[1])


def unranked_faults(tree):
    seen, faults = set(), []
    for rel in tree.files:
        folder = os.path.dirname(rel)
        if rank_of(rel) is None and folder not in seen:
            seen.add(folder)
            faults.append(Fault(folder, 'rank', folder, 'a folder with no rank: give it one in RANKS'))
    return faults


def include_faults(tree):
    faults = []
    for rel in tree.sources:
        mine = rank_of(rel)
        if mine is None:
            continue
        text = tree.text(rel)
        for m in INCLUDE.finditer(text):
            header = tree.resolve(rel, m.group(2))
            theirs = rank_of(header) if header else None
            if theirs and theirs[1] > mine[1]:
                where = '%s:%d' % (rel, line_at(text, m.start()))
                faults.append(Fault(where, 'include', '%s -> %s' % (mine[0], theirs[0]),
                                    'includes %s (%s, rank %s) from rank %s (%s)'
                                    % (header, theirs[0], show(theirs[1]), show(mine[1]), mine[0])))
    return faults


def calls(text):
    """The calls that make or link targets: (name, arguments, offset)."""
    text = re.sub(r'#[^\n]*', lambda m: ' ' * len(m.group(0)), text)
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[i], 0)
            i += 1
        yield m.group(1).lower(), text[m.end():i - 1].split(), m.start()


def target_graph(tree):
    """made: target -> (CMakeLists.txt, line); links: target -> [(target, where)]."""
    made, links = {}, {}
    for rel in tree.files:
        if os.path.basename(rel) != 'CMakeLists.txt':
            continue
        text = tree.text(rel)
        for call, args, at in calls(text):
            if not args:
                continue
            where = '%s:%d' % (rel, line_at(text, at))
            if call == 'target_link_libraries':
                links.setdefault(args[0], []).extend(
                    (a, where) for a in args[1:] if a not in LINK_WORDS)
            else:
                made[args[0]] = where
                if len(args) > 2 and args[1] == 'ALIAS':
                    links.setdefault(args[0], []).append((args[2], where))
    for t in links:
        links[t] = [(d, w) for d, w in links[t] if d in made]
    return made, links


def link_faults(tree):
    made, links = target_graph(tree)

    def rank(target):
        return rank_of(made[target].split(':')[0])

    faults = []
    # An upward reach through other targets passes an upward link, so the
    # direct links are the ones to name.
    for target in sorted(links):
        if target not in made:
            continue
        mine = rank(target)
        for dep, where in links[target]:
            theirs = rank(dep)
            if mine and theirs and theirs[1] > mine[1]:
                faults.append(Fault(where, 'link', '%s -> %s' % (target, dep),
                                    'target %s (%s, rank %s) links %s (%s, rank %s)'
                                    % (target, mine[0], show(mine[1]), dep, theirs[0], show(theirs[1]))))
    for cycle, part in cycles(made, links):
        first = links[cycle[0]]
        where = next(w for d, w in first if d == cycle[1 % len(cycle)])
        faults.append(Fault(where, 'cycle', ' -> '.join(cycle + [cycle[0]]),
                            'a link cycle: %s (through all of %s)'
                            % (' -> '.join(cycle + [cycle[0]]), ', '.join(sorted(part)))))
    return faults


def cycles(made, links):
    """(cycle, part): the shortest cycle through each strongly connected
    part of the link graph, and the part."""
    index, low, stack, on, parts = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w, _ in links.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1 or any(d == v for d, _ in links.get(v, ())):
                parts.append(set(part))

    sys.setrecursionlimit(max(1000, 4 * len(made)))
    for v in sorted(made):
        if v not in index:
            visit(v)
    found = []
    for part in parts:
        start = min(part)
        # The shortest way back to the start within the part.
        way, todo = {start: [start]}, [start]
        while todo and start not in [d for d, _ in links.get(todo[0], ())]:
            t = todo.pop(0)
            for d, _ in sorted(links.get(t, ())):
                if d in part and d not in way:
                    way[d] = way[t] + [d]
                    todo.append(d)
        found.append((way[todo[0]] if todo else [start], part))
    return found


def weak_names(text):
    """(name, offset) of each weak symbol a source declares."""
    for m in PRAGMA_WEAK.finditer(text):
        yield m.group(1), m.start()
    for m in WEAK.finditer(text):
        start = max(text.rfind(';', 0, m.start()), text.rfind('}', 0, m.start()),
                    text.rfind('{', 0, m.start()), text.rfind('\n#', 0, m.start()))
        end = len(text)
        for stop in (';', '{', '='):
            at = text.find(stop, m.end())
            if at != -1:
                end = min(end, at)
        statement = WEAK.sub(' ', text[start + 1:end])
        names = re.findall(r'([A-Za-z_]\w*)\s*(?:\(|\[|$)', statement.strip())
        if names:
            yield names[0], m.start()


def strong_definition(text, name):
    """The offset of a file-scope definition of the name (our file-scope
    code starts in the first column), or -1."""
    pattern = re.compile(r'^(?!extern\s+[^"\s])(?:extern\s+"C"\s+)?(?!return\b|using\b|typedef\b)'
                         r'([A-Za-z_][\w:<>,\s\*&]*?)\b' + re.escape(name) + r'\b\s*([(=;,\[{])', re.M)
    for m in pattern.finditer(text):
        line_end = text.find('\n', m.start())
        line = text[m.start():line_end if line_end != -1 else len(text)]
        if WEAK.search(line):
            continue
        if m.group(2) == '(':
            # A function: defined when its body follows before a semicolon.
            rest = text[m.end():]
            body, semi = rest.find('{'), rest.find(';')
            if body == -1 or (semi != -1 and semi < body):
                continue
        elif line.lstrip().startswith('extern "C"') and '=' not in line:
            continue
        return m.start()
    return -1


def weak_faults(tree):
    weak = []
    for rel in tree.sources:
        mine = rank_of(rel)
        if 'weak' not in tree.text(rel):
            continue
        text = tree.code(rel)
        for name, at in weak_names(text):
            weak.append((name, rel, line_at(text, at), mine))
    faults = []
    for name, rel, line, mine in weak:
        if mine is None:
            continue
        for other in tree.sources:
            theirs = rank_of(other)
            if not theirs or theirs[1] <= mine[1]:
                continue
            if name not in tree.text(other):
                continue
            text = tree.code(other)
            if name not in text:
                continue
            at = strong_definition(text, name)
            if at != -1:
                faults.append(Fault('%s:%d' % (rel, line), 'weak', name,
                                    'weak %s (%s, rank %s) is replaced by %s:%d (%s, rank %s)'
                                    % (name, mine[0], show(mine[1]), other, line_at(text, at),
                                       theirs[0], show(theirs[1]))))
    return faults


def known(fault):
    """The reason the tree keeps the fault, or None."""
    for kind, what, why in KNOWN:
        if fault.kind == kind and fault.what == what:
            return why
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    if not os.path.isdir(os.path.join(root, 'core')):
        print('no core/ folder under %s' % root)
        return 2
    tree = Tree(root)
    every = unranked_faults(tree) + include_faults(tree) + link_faults(tree) + weak_faults(tree)
    faults = [f for f in every if not known(f)]
    kept = [f for f in every if known(f)]
    for f in faults:
        print('%s: %s: %s' % (f.where, f.kind, f.text))
    for f in kept:
        print('%s: known %s: %s (kept: %s)' % (f.where, f.kind, f.text, known(f)))
    print('%d fault(s), %d known; the layers %s'
          % (len(faults), len(kept), 'are crossed' if faults else 'hold'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
