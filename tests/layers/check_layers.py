#!/usr/bin/env python3
"""The Layout's order, checked on the build as CMake knows it and on the
objects it made.

Every folder of the product has a row (RANKS below): a rank, and for a
program's own folder the program's name. A folder may reach folders of its
own rank or a lower one, never a program's folder but its own: no program
includes, compiles or links another's code. Reaching is read from what
CMake knows (its file API's codemodel, which a configure writes into the
build tree: each target's folder, sources and include folders, with the
line of the command that made each; each target's own links, which
links.cmake writes) and from the symbols the built objects carry (nm):
- a target compiles only sources it may reach;
- each include a product source or header makes, found as the compiler
  finds it (beside the includer, then the target's include folders), is
  one it may reach;
- each link, however it is written (a variable, a generator expression,
  link_libraries(), an INTERFACE link), is one it may reach, and the links
  have no cycle;
- a weak symbol, however it is spelt, whose strong definition lies in a
  target it may not reach is an upward call in disguise, and so is an
  undefined symbol that only targets it may not reach define; both count
  only where a binary (a program, a library, a test) links the two;
- the programs that leave a part out (SPLIT) hold none of its definitions,
  and link it not at all where the row says so.
Every folder of the product and every target the product build makes needs
a row; tests and benchmarks use every layer and are no layer.

Usage: check_layers.py <source tree> <build tree> [--built]
The build tree is configured with the file API's codemodel query in place
(tests/layers/CMakeLists.txt writes it, the Makefile before the first
configure) and with links.cmake, which writes each target's own links
(the file API's dependencies of static libraries in a link cycle are
CMake's build order). With --built the tree is built whole: every product
target must have its objects and every kept fault must still be there.
Prints each fault with where it is and the ranks; exit 1 on any, 2 when
the trees cannot be read."""
import glob
import json
import os
import re
import subprocess
import sys
from collections import namedtuple

Row = namedtuple('Row', 'folder rank program why')

# (folder, rank, program, why). The longest folder that holds a path gives
# its row. The ranks are the order of building's steps; a half step is a
# folder that sits on top of the step's shared part. A program's folder is
# its own: nothing else reaches into it.
RANKS = [Row(*r) for r in [
    ('platform', 0, None, 'what Linux lacks; the search library links it, it links nothing of ours'),
    ('platform/draw', 0, None, 'the page drawing over cairo and FreeType; system libraries only'),
    ('findel', 1, None, 'the search library every program links'),
    ('core/kernel', 2, None, 'the interpreter kernel and the runtime utilities, with what the layers '
                             'above share: the line operators of the runner and the dialog host, the '
                             "charstring builders of the writer and the fonts, the one UTF-8 decoder"),
    ('core/graphics', 3, None, 'graphics and rendering over the driver registry'),
    ('core/devices', 4, None, 'the output drivers and the document writer'),
    ('core/fonts', 5, None, 'font programs, conversion and metrics'),
    ('core/edit', 6, None, 'the source text engine'),
    ('core/dvi', 7, None, 'DVI documents and the engine binding'),
    ('platform/kernset', 7, None, 'the engine library the binding loads at run time (never linked); '
                                  "it shares the binding's DVI format module"),
    ('core/pages', 7, None, "the page view's side of the page process (pagerun reads DVI); "
                            'below the windows that start it'),
    ('filters/common', 7.25, None, "the filters' lookups through the search library"),
    ('tools/inkrun', 7.5, 'Inkrun', 'the PostScript runner, over the kernel and the fonts'),
    ('tools/krvwhich', 7.5, 'KRVWhich', 'the lookup tool, over the search library'),
    ('tools/pagerun', 7.5, 'pagerun', 'the page process: the core behind walls, no window'),
    ('tools/mkvmimage', 7.5, 'mkvmimage', "the build's start-up image writer"),
    ('tools/mkwordlist', 7.5, 'mkwordlist', "the build's word-list writer"),
    ('tools/mkdocindex', 7.5, 'mkdocindex', "the build's maker of the organizer's data"),
    ('filters/pagelift', 7.5, 'Pagelift', 'the PDF filter over the kernel and the fonts'),
    ('filters/raster', 7.5, 'Dotlift', 'the raster filters (Dotlift, Framelift, Planelift) and their '
                                       'shared EPS core: one folder, one program family'),
    ('bench/pages', 7.5, 'pspages', 'the page drawing program the page check runs; it ships beside '
                                    'the programs'),
    ('windows/common', 8, None, 'what the windows and the shell share, known by no window'),
    ('windows', 8.5, None, 'the document windows'),
    ('apps/channel', 9, None, 'the command channel every windowed program shares'),
    ('apps/appkit', 9, None, "the small programs' shared toolkit helpers"),
    ('apps/quillet', 9.5, None, "the shell, which every windowed program with the interpreter links"),
    ('apps/quillet/editor', 9.75, None, "the editor's part (engine runs, DVI navigation, outline): "
                                        'the editor and the viewer link it, the shell never'),
    ('apps/quillet/main', 10, 'quillet', 'the editor program'),
    ('apps/vistrel', 10, 'vistrel', 'the DVI viewer'),
    ('apps/codrel', 10, 'codrel', 'the source editor'),
    ('apps/ferrow', 10, 'ferrow', 'the dialog host'),
    ('apps/refloom', 10, 'refloom', 'the bibliography editor'),
    ('apps/docarium', 10, 'docarium', 'the documentation organizer'),
    ('apps/setup', 10, 'setup', 'the installer; it compiles in its own copies of lower sources'),
]]
# Targets a folder's CMakeLists.txt makes for a folder below it: the
# target takes that folder's row.
OWNS = {
    'quillet': 'apps/quillet/main',
    'quillet_editor': 'apps/quillet/editor',
}
# Folders that are no layer: their targets and files use every layer.
NO_LAYER = {
    'tests': 'the tests',
    'bench': 'the benchmarks (a program the product ships has a row: bench/pages)',
    'data': 'start-up PostScript, settings templates and data',
    'docs': 'the notes',
    'scripts': 'the scripts that install and run',
    'cmake': "the build's helpers",
}
# Programs that leave parts out: (programs, the program that holds them,
# [(target, what it is, whether the programs may link it)]). A program
# holds no definition that only such a target makes; one it must not link
# is in none of its links either. The program that holds them shows the
# check still sees them.
SPLIT = [
    (('ferrow', 'codrel'), 'quillet', [
        ('dvi_engine', 'the engine binding', False),
        ('quillet_editor', "the editor's part: the engine's runs between events", False),
        ('dvi', 'the DVI documents: their export and the rewriter', False),
        ('pdfwrite', 'the document writer', False),
    ]),
]

# Faults the tree keeps, each with its reason: (kind, what, why). `what`
# is the faulty edge as the checker names it.
KNOWN = [
    ('weak', 'PS_RestrictedStateOff -> pagerun_open',
     "the page process's test build switches the restricted state off by its "
     "own definition over the kernel's weak default (0); as a seam the switch "
     "would be in every program, and as a weak reference every program would "
     'take it from the loader'),
]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]+)[">]', re.M)
# Files that make a folder part of the build: code and its scripts.
BUILT_FROM = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.py', '.sh', '.cmake')
CODE_TYPES = ('EXECUTABLE', 'STATIC_LIBRARY', 'SHARED_LIBRARY', 'MODULE_LIBRARY', 'OBJECT_LIBRARY')
# nm's letters: global definitions; weak ones defined and referred to.
STRONG = set('TDBRGSCi')
WEAK_DEFINED, WEAK_REFERRED = set('WV'), set('wv')

Fault = namedtuple('Fault', 'where kind what text')


class Unreadable(Exception):
    pass


def row_of(rel):
    """The row of a path relative to the source tree, or None."""
    best = None
    for row in RANKS:
        if rel == row.folder or rel.startswith(row.folder + '/'):
            if best is None or len(row.folder) > len(best.folder):
                best = row
    return best


def show(row):
    return '%s, rank %g%s' % (row.folder, row.rank, ', the program %s' % row.program if row.program else '')


def barrier(mine, theirs):
    """Why a row may not reach another, or None."""
    if theirs.rank > mine.rank:
        return 'upward'
    if theirs.program and theirs.program != mine.program:
        return "another program's"
    return None


def without_comments(text):
    """The text with comments blanked, lines kept."""
    def blank(m):
        s = m.group(0)
        return s if s[0] in '"\'' else re.sub(r'[^\n]', ' ', s)
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.S)


def line_at(text, offset):
    return text.count('\n', 0, offset) + 1


class Target:
    def __init__(self, data):
        self.name = data['name']
        self.id = data['id']
        self.type = data['type']
        self.folder = data['paths']['source']
        self.build = data['paths']['build']
        graph = data.get('backtraceGraph', {'nodes': [], 'files': [], 'commands': []})
        self._graph = graph
        self.where = self.at(data.get('backtrace'))
        self.sources = []  # (path relative to the tree or absolute, include folders, where)
        groups = data.get('compileGroups', [])
        for s in data.get('sources', []):
            if s.get('isGenerated'):
                continue
            dirs = ()
            if 'compileGroupIndex' in s:
                inc = groups[s['compileGroupIndex']].get('includes', [])
                dirs = tuple([i['path'] for i in inc if not i.get('isSystem')] +
                             [i['path'] for i in inc if i.get('isSystem')])
            self.sources.append((s['path'], dirs, self.at(s.get('backtrace'))))
        # (target id, where the command that made the dependency is)
        self.depends = [(d['id'], self.at(d.get('backtrace'))) for d in data.get('dependencies', [])]
        self.artifacts = [a['path'] for a in data.get('artifacts', [])]
        self.row = None
        self.product = True

    def at(self, index):
        """file:line of a backtrace, or ''."""
        if index is None:
            return ''
        node = self._graph['nodes'][index]
        path = self._graph['files'][node['file']]
        return '%s:%d' % (path, node['line']) if 'line' in node else path


class Model:
    """The codemodel of a configured build tree."""

    def __init__(self, build):
        reply = os.path.join(build, '.cmake', 'api', 'v1', 'reply')
        indexes = sorted(glob.glob(os.path.join(reply, 'index-*.json')))
        if not indexes:
            raise Unreadable('no file API reply in %s: configure it once more with the query in place '
                             '(.cmake/api/v1/query/client-layers/codemodel-v2)' % build)
        with open(indexes[-1]) as f:
            index = json.load(f)
        answers = index['reply'].get('client-layers', {})
        entry = answers.get('codemodel-v2') or index['reply'].get('codemodel-v2')
        if not entry or 'jsonFile' not in entry:
            raise Unreadable('the file API reply in %s holds no codemodel' % build)
        with open(os.path.join(reply, entry['jsonFile'])) as f:
            model = json.load(f)
        self.source = model['paths']['source']
        self.build = model['paths']['build']
        config = model['configurations'][0]
        dirs = config['directories']
        self.targets = {}
        for t in config['targets']:
            with open(os.path.join(reply, t['jsonFile'])) as f:
                target = Target(json.load(f))
            if target.type not in CODE_TYPES:
                continue
            # No layer: made in a folder that a no-layer folder added.
            d = dirs[t['directoryIndex']]
            while True:
                if d['source'] in NO_LAYER:
                    target.product = False
                if 'parentIndex' not in d:
                    break
                d = dirs[d['parentIndex']]
            target.row = row_of(OWNS.get(target.name, target.folder))
            self.targets[target.id] = target
        self.by_name = {t.name: t for t in self.targets.values()}
        self.own_links = self.read_links(os.path.join(build, 'layers', 'links.txt'))

    def read_links(self, path):
        """target -> [target]: the targets each names among its links, in
        plain names or inside generator expressions."""
        if not os.path.exists(path):
            raise Unreadable('no %s: configure the tree with tests/layers/links.cmake included' % path)
        links = {}
        with open(path, encoding='utf-8') as f:
            for line in f:
                name, _, value = line.rstrip('\n').split('\t', 2)
                t = self.by_name.get(name)
                if t is None:
                    continue
                for word in re.findall(r'[^;<>$,:\s]+', value):
                    d = self.by_name.get(word)
                    if d is not None and d not in links.setdefault(t, []):
                        links[t].append(d)
        return links

    def relative(self, path):
        """A path inside the source tree relative to it, else None."""
        full = path if os.path.isabs(path) else os.path.join(self.source, path)
        full = os.path.normpath(full)
        if full == self.build or full.startswith(self.build + os.sep):
            return None
        if full.startswith(self.source + os.sep):
            return os.path.relpath(full, self.source)
        return None

    def links(self, target):
        """(target, where) of each target a target links itself: where the
        file API places the link, else where the target is made."""
        placed = {self.targets[i]: where for i, where in target.depends if i in self.targets and where}
        return [(d, placed.get(d, target.where)) for d in self.own_links.get(target, ())]


def product_targets(model):
    return sorted((t for t in model.targets.values() if t.product), key=lambda t: t.name)


def rank_faults(model, root):
    faults = []
    for t in product_targets(model):
        if t.row is None:
            faults.append(Fault(t.where or t.folder, 'rank', t.folder,
                                'target %s is made in %s, a folder with no rank: give it a row in RANKS'
                                % (t.name, t.folder)))
    seen = {f.what for f in faults}
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith('.') or top in NO_LAYER or not os.path.isdir(path) or is_build_tree(path):
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not d.startswith('.')
                             and not is_build_tree(os.path.join(folder, d)))
            rel = os.path.relpath(folder, root)
            if any(f.endswith(BUILT_FROM) or f == 'CMakeLists.txt' for f in files) and \
                    row_of(rel) is None and rel not in seen:
                seen.add(rel)
                faults.append(Fault(rel, 'rank', rel, 'a folder with no rank: give it a row in RANKS'))
    return faults


def is_build_tree(path):
    return os.path.exists(os.path.join(path, 'CMakeCache.txt')) or os.path.basename(path) in ('build', 'Testing')


def source_faults(model):
    faults = []
    for t in product_targets(model):
        if t.row is None:
            continue
        for path, _, where in t.sources:
            rel = model.relative(path)
            theirs = row_of(rel) if rel else None
            if theirs is None:
                continue
            why = barrier(t.row, theirs)
            if why:
                faults.append(Fault(where, 'source', '%s -> %s' % (t.name, theirs.folder),
                                    'target %s (%s) compiles %s (%s): %s'
                                    % (t.name, show(t.row), rel, show(theirs), why)))
    return faults


class Includes:
    """Includes found as the compiler finds them."""

    def __init__(self, model):
        self.model = model
        self.names = {}
        self.found = {}
        self.exists = {}

    def named(self, path):
        """(quoted, name, line) of each include a file makes."""
        if path not in self.names:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = without_comments(f.read())
            except OSError:
                text = ''
            self.names[path] = [(m.group(1) == '"', m.group(2).strip(), line_at(text, m.start()))
                                for m in INCLUDE.finditer(text)]
        return self.names[path]

    def isfile(self, path):
        if path not in self.exists:
            self.exists[path] = os.path.isfile(path)
        return self.exists[path]

    def resolve(self, includer, quoted, name, dirs):
        key = (os.path.dirname(includer) if quoted else '', name, dirs)
        if key not in self.found:
            hit = None
            if os.path.isabs(name):
                hit = name if self.isfile(name) else None
            else:
                for d in ((os.path.dirname(includer),) if quoted else ()) + dirs:
                    p = os.path.normpath(os.path.join(d, name))
                    if self.isfile(p):
                        hit = p
                        break
            self.found[key] = hit
        return self.found[key]


def include_faults(model):
    inc = Includes(model)
    faults, seen = [], set()
    for t in product_targets(model):
        for path, dirs, _ in t.sources:
            start = path if os.path.isabs(path) else os.path.join(model.source, path)
            todo, done = [os.path.normpath(start)], set()
            while todo:
                f = todo.pop()
                if f in done:
                    continue
                done.add(f)
                rel = model.relative(f)
                if rel is None:
                    continue  # a system or generated file: not followed
                mine = row_of(rel)
                for quoted, name, line in inc.named(f):
                    hit = inc.resolve(f, quoted, name, dirs)
                    if not hit:
                        continue
                    todo.append(hit)
                    theirs_rel = model.relative(hit)
                    theirs = row_of(theirs_rel) if theirs_rel else None
                    if not mine or not theirs or (rel, theirs_rel) in seen:
                        continue
                    seen.add((rel, theirs_rel))
                    why = barrier(mine, theirs)
                    if why:
                        faults.append(Fault('%s:%d' % (rel, line), 'include', '%s -> %s' % (mine.folder, theirs.folder),
                                            'includes %s (%s) from %s: %s'
                                            % (theirs_rel, show(theirs), show(mine), why)))
    return faults


def link_graph(model):
    """target -> [(target, where)]: the links each target makes itself."""
    return {t: model.links(t) for t in model.targets.values()}


def reached(graph, start):
    """The targets a target links, itself and through others."""
    seen, todo = set(), [start]
    while todo:
        for d, _ in graph.get(todo.pop(), ()):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen


def link_faults(model):
    graph = link_graph(model)
    faults = []
    for t in product_targets(model):
        for d, where in sorted(graph[t], key=lambda e: e[0].name):
            if not d.product:
                faults.append(Fault(where, 'link', '%s -> %s' % (t.name, d.name),
                                    'target %s links %s, a target of %s' % (t.name, d.name, d.folder)))
                continue
            if t.row is None:
                continue
            if d.row is None:
                faults.append(Fault(where, 'link', '%s -> %s' % (t.name, d.name),
                                    'target %s (%s) links %s (%s, no rank)' % (t.name, show(t.row), d.name, d.folder)))
                continue
            why = barrier(t.row, d.row)
            if why:
                faults.append(Fault(where, 'link', '%s -> %s' % (t.name, d.name),
                                    'target %s (%s) links %s (%s): %s'
                                    % (t.name, show(t.row), d.name, show(d.row), why)))
    faults += cycle_faults(graph)
    return faults


def cycle_faults(graph):
    """A cycle for each link inside a strongly connected part of the graph
    that does not go down a rank: every cycle has one."""
    index, low, stack, on, part_of = {}, {}, [], set(), {}
    counter = [0]

    def visit(v):
        # Iterative Tarjan: the graph may be deep.
        work = [(v, iter(graph.get(v, ())))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, edges = work[-1]
            advanced = False
            for w, _ in edges:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(graph.get(w, ()))))
                    advanced = True
                    break
                if w in on:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = set()
                while True:
                    w = stack.pop()
                    on.discard(w)
                    part.add(w)
                    if w is node:
                        break
                for w in part:
                    part_of[w] = part

    for v in sorted(graph, key=lambda t: t.name):
        if v not in index:
            visit(v)
    faults = []
    for t in sorted(graph, key=lambda t: t.name):
        for d, where in graph[t]:
            part = part_of.get(t)
            if part is None or d not in part or (len(part) == 1 and d is not t):
                continue
            if t.row and d.row and d.row.rank < t.row.rank:
                continue
            way = shortest_way(graph, d, t, part)
            names = [t.name] + [w.name for w in way]
            faults.append(Fault(where, 'cycle', ' -> '.join(names),
                                'a link cycle through %s -> %s: %s' % (t.name, d.name, ' -> '.join(names))))
    return faults


def shortest_way(graph, start, end, part):
    """The targets from start to end within the part, both ends in."""
    way, todo = {start: [start]}, [start]
    while todo:
        t = todo.pop(0)
        if t is end:
            return way[t]
        for d, _ in sorted(graph.get(t, ()), key=lambda e: e[0].name):
            if d in part and d not in way:
                way[d] = way[t] + [d]
                todo.append(d)
    return [start, end]


def objects_of(model, t):
    folder = os.path.join(model.build, t.build, 'CMakeFiles', t.name + '.dir')
    return sorted(glob.glob(os.path.join(folder, '**', '*.o'), recursive=True))


def nm_symbols(nm, paths):
    """path -> [(name, type)] of the global symbols of each file."""
    out = {p: [] for p in paths}
    for at in range(0, len(paths), 200):
        batch = paths[at:at + 200]
        r = subprocess.run([nm, '-P', '-A', '--no-sort'] + batch, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, universal_newlines=True)
        if r.returncode != 0:
            raise Unreadable('nm failed: %s' % r.stderr.strip()[:500])
        for line in r.stdout.splitlines():
            head, _, rest = line.partition(': ')
            words = rest.split()
            if len(words) >= 2 and head in out:
                out[head].append((words[0], words[1]))
    return out


class Symbols:
    """What the product targets' objects define and refer to, and which
    targets a binary (a program, a library, a test) links together: a
    symbol joins two targets only there."""

    def __init__(self, model, nm):
        self.model = model
        self.binaries = {}
        graph = link_graph(model)
        for b in model.targets.values():
            if b.type in ('EXECUTABLE', 'SHARED_LIBRARY', 'MODULE_LIBRARY'):
                for t in reached(graph, b) | {b}:
                    self.binaries.setdefault(t, set()).add(b)
        self.objects = {t: objects_of(model, t) for t in product_targets(model)}
        read = nm_symbols(nm, [o for objs in self.objects.values() for o in objs])
        self.strong, self.weak, self.defined, self.undefined = {}, {}, {}, {}
        for t, objs in self.objects.items():
            for o in objs:
                for name, kind in read[o]:
                    if kind in STRONG:
                        self.strong.setdefault(name, []).append((t, o))
                        self.defined.setdefault(name, set()).add(t)
                    elif kind in WEAK_DEFINED:
                        self.weak.setdefault(name, []).append((t, o))
                        self.defined.setdefault(name, set()).add(t)
                    elif kind in WEAK_REFERRED:
                        self.weak.setdefault(name, []).append((t, o))
                    elif kind == 'U':
                        self.undefined.setdefault(name, []).append((t, o))


def together(symbols, a, b):
    return bool(symbols.binaries.get(a, set()) & symbols.binaries.get(b, set()))


def object_name(model, path):
    return os.path.relpath(path, model.build)


DEMANGLED = {}


def demangled(names):
    """name -> its C++ spelling."""
    missing = [n for n in names if n not in DEMANGLED]
    if missing:
        r = subprocess.run(['c++filt'], input='\n'.join(missing), stdout=subprocess.PIPE,
                           universal_newlines=True)
        lines = r.stdout.splitlines() if r.returncode == 0 else missing
        for n, d in zip(missing, lines):
            DEMANGLED[n] = d
    return {n: DEMANGLED.get(n, n) for n in names}


def weak_faults(model, symbols):
    faults = []
    names = demangled(sorted(symbols.weak))
    for name in sorted(symbols.weak):
        for t, o in symbols.weak[name]:
            if t.row is None:
                continue
            for s, so in symbols.strong.get(name, ()):
                if s is t or s.row is None or not together(symbols, t, s):
                    continue
                why = barrier(t.row, s.row)
                if why:
                    faults.append(Fault(object_name(model, o), 'weak', '%s -> %s' % (names[name], s.name),
                                        'weak %s in target %s (%s) is replaced by target %s (%s, %s): %s'
                                        % (names[name], t.name, show(t.row), s.name, show(s.row),
                                           object_name(model, so), why)))
    return unique(faults)


def call_faults(model, symbols):
    """Undefined symbols that, in a binary that links both, only targets
    out of reach define: one fault a pair of targets."""
    calls = {}  # (caller, definer) -> ({names}, first object)
    wanted = [n for n in symbols.undefined if n in symbols.defined]
    for name in sorted(wanted):
        for t, o in symbols.undefined[name]:
            if t.row is None or t in symbols.defined[name]:
                continue
            definers = [d for d in symbols.defined[name] if together(symbols, t, d)]
            if not definers or any(d.row is None or not barrier(t.row, d.row) for d in definers):
                continue
            d = sorted(definers, key=lambda x: x.name)[0]
            calls.setdefault((t, d), (set(), o))[0].add(name)
    faults = []
    for (t, d), (found, o) in sorted(calls.items(), key=lambda e: (e[0][0].name, e[0][1].name)):
        names = demangled(sorted(found))
        shown = ', '.join(names[n] for n in sorted(found)[:5]) + (', ...' if len(found) > 5 else '')
        faults.append(Fault(object_name(model, o), 'call', '%s -> %s' % (t.name, d.name),
                            'target %s (%s) calls what only %s (%s) defines: %s (%s)'
                            % (t.name, show(t.row), d.name, show(d.row), shown, barrier(t.row, d.row))))
    return faults


def unique(faults):
    seen, out = set(), []
    for f in faults:
        if (f.kind, f.what, f.text) not in seen:
            seen.add((f.kind, f.what, f.text))
            out.append(f)
    return out


def split_faults(model, symbols, nm):
    faults = []
    graph = link_graph(model)
    for programs, holder, parts in SPLIT:
        for name in programs + (holder,) + tuple(p for p, _, _ in parts):
            if name not in model.by_name:
                faults.append(Fault(name, 'split', name, 'the split names %s, a target the build does not make' % name))
        for p in programs + (holder,):
            program = model.by_name.get(p)
            if program is None:
                continue
            linked = reached(graph, program)
            binary = [os.path.join(model.build, a) for a in program.artifacts]
            binary = [b for b in binary if os.path.exists(b)]
            held = {n for n, k in nm_symbols(nm, binary[:1])[binary[0]] if k in STRONG} if binary else set()
            for part, what, may_link in parts:
                target = model.by_name.get(part)
                if target is None:
                    continue
                own = sorted(n for n, found in symbols.strong.items()
                             if n in held and {t for t, _ in found} == {target})
                if p == holder:
                    if binary and not own:
                        faults.append(Fault(os.path.relpath(binary[0], model.build), 'split',
                                            '%s holds no %s' % (p, part),
                                            '%s holds nothing of %s (%s): the check would pass on anything'
                                            % (p, part, what)))
                    continue
                if target in linked and not may_link:
                    faults.append(Fault(program.where, 'split', '%s links %s' % (p, part),
                                        '%s links %s (%s), which it leaves out' % (p, part, what)))
                if own:
                    shown = demangled(own[:5])
                    faults.append(Fault(os.path.relpath(binary[0], model.build), 'split', '%s holds %s' % (p, part),
                                        '%s holds %d definition(s) of %s (%s), which it leaves out: %s'
                                        % (p, len(own), part, what, ', '.join(shown[n] for n in own[:5]))))
    return faults


def built_faults(model, symbols):
    return [Fault(t.where, 'built', t.name, 'target %s has no objects: build the tree first' % t.name)
            for t, objs in sorted(symbols.objects.items(), key=lambda e: e[0].name)
            if not objs and any(model.relative(p) for p, _, _ in t.sources)]


def known(fault):
    """The reason the tree keeps the fault, or None."""
    for kind, what, why in KNOWN:
        if fault.kind == kind and fault.what == what:
            return why
    return None


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    if len(args) != 2:
        print(__doc__)
        return 2
    root, build = (os.path.realpath(a) for a in args)
    nm = os.environ.get('NM', 'nm')
    try:
        model = Model(build)
        if os.path.realpath(model.source) != root:
            raise Unreadable('the build tree %s is configured from %s, not %s' % (build, model.source, root))
        symbols = Symbols(model, nm)
    except (Unreadable, OSError, ValueError, KeyError) as e:
        print('cannot check: %s' % e)
        return 2
    every = (rank_faults(model, root) + source_faults(model) + include_faults(model) + link_faults(model) +
             weak_faults(model, symbols) + call_faults(model, symbols) + split_faults(model, symbols, nm))
    if '--built' in argv:
        every += built_faults(model, symbols)
        # A kept fault the whole tree no longer has is a row to remove.
        every += [Fault('check_layers.py', 'stale', what, 'the tree no longer has the kept %s %s: remove its row '
                        'from KNOWN' % (kind, what))
                  for kind, what, _ in KNOWN if not any(f.kind == kind and f.what == what for f in every)]
    faults = [f for f in every if not known(f)]
    kept = [f for f in every if known(f)]
    for f in faults:
        print('%s: %s: %s' % (f.where, f.kind, f.text))
    for f in kept:
        print('%s: known %s: %s (kept: %s)' % (f.where, f.kind, f.text, known(f)))
    objects = sum(len(o) for o in symbols.objects.values())
    print('%d targets, %d objects read; %d fault(s), %d known; the layers %s'
          % (len(product_targets(model)), objects, len(faults), len(kept), 'are crossed' if faults else 'hold'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
