#!/usr/bin/env python3
"""The Layout's order, checked on the build as CMake knows it and on the
objects it made.

Every folder of the product has a row (RANKS below): a rank, and for a
program's own folder the program's name. A folder may reach folders of its
own rank or a lower one, never a program's folder but its own: no program
includes, compiles or links another's code. Reaching is read from what
the build evaluated, never from the text of its files: CMake's file API
codemodel (each target's folder, sources, include folders and compile
command fragments, with the line of the command that made each; the
libraries each program's link command names), each target's own links
(links.cmake writes them; aliases and the INTERFACE libraries that relay
a link are followed), the compiler's own dependency files (-MD, as ninja
keeps them: every file a compile read, by its real path) and the symbols
the built objects carry (nm):
- a target compiles only sources in ranked folders it may reach (a file
  of the build tree only when a rule makes it or it is a unity batch;
  outside the tree only the system's listed in SYSTEM_SOURCES), and
  objects of a target only as a link to that target;
- each file the compiler read for a product object, and each include
  folder or file its command names, is one the target may reach;
- each link, however it is written (a variable, a generator expression,
  link_libraries(), an INTERFACE relay, an alias), is one it may reach,
  and the links have no cycle;
- a weak symbol, however it is spelt, whose strong definition lies in a
  target it may not reach is an upward call in disguise, and so is an
  undefined symbol that only targets it may not reach define; both count
  only where a binary (a program, a library, a test) links the two;
- the programs that leave a part out (SPLIT) hold none of its definitions,
  and link it not at all where the row says so;
- code found by name at run time (dlopen, dlsym) only in the files
  DYNAMIC lists with their reasons, and no symbolic link in the tree.
Every folder of the product and every target the product build makes needs
a row; tests and benchmarks use every layer and are no layer.

Usage: check_layers.py <source tree> <build tree> [--built]
The build tree is a Ninja one, configured with the file API's codemodel
query in place (tests/layers/CMakeLists.txt writes it, the Makefile
before the first configure) and with links.cmake, which writes each
target's own links (the file API's dependencies of static libraries in a
link cycle are CMake's build order). Only objects built so far have
dependency files to read. With --built the tree is built whole: every product
target must have its objects and every kept fault must still be there.
Prints each fault with where it is and the ranks; exit 1 on any, 2 when
the trees cannot be read."""
import glob
import json
import os
import re
import shlex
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
    ('core/kernset', 7, None, 'the engine library the binding loads at run time (never linked); '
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

# Sources outside the tree a target may compile: (prefix, why).
SYSTEM_SOURCES = {
    '/usr/include/lzma/': "the LZMA SDK's coder as Debian's lzma-dev ships it, compiled into the installer",
}
# The files that reach code by name at run time, each with its reason.
DYNAMIC = {
    'core/dvi/engine.cpp': 'the engine binding loads the engine library, which no program links',
    'core/kernel/rt/download.cpp': 'libcurl is loaded when a download is asked, so the programs start without it',
    'core/kernset/kernset_ckpt.c': "the checkpoint library wraps the C library's file calls (RTLD_NEXT)",
}
DYNAMIC_CALL = re.compile(r'\b(dlopen|dlmopen|dlsym|dlvsym)\s*\(')
CODE_FILES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc')
# A word of a link's value: a target's name or an alias (a::b).
LINK_WORD = re.compile(r'[A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)*')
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
        self.generated = []  # sources a rule of the build makes: (path, where)
        self.objects_in = []  # objects of other targets compiled in: (path, where)
        groups = data.get('compileGroups', [])
        for s in data.get('sources', []):
            where = self.at(s.get('backtrace'))
            if s['path'].endswith(('.o', '.obj')):
                self.objects_in.append((s['path'], where))
                continue
            if s.get('isGenerated'):
                self.generated.append((s['path'], where))
                continue
            dirs = ()
            if 'compileGroupIndex' in s:
                inc = groups[s['compileGroupIndex']].get('includes', [])
                dirs = tuple([i['path'] for i in inc if not i.get('isSystem')] +
                             [i['path'] for i in inc if i.get('isSystem')])
            self.sources.append((s['path'], dirs, where))
        # What the compiler is told: include folders and the command's
        # fragments (options such as -include), as CMake evaluated them.
        self.include_dirs = [(i['path'], self.at(i.get('backtrace'))) for g in groups for i in g.get('includes', [])]
        self.compile_fragments = [(f['fragment'], self.at(f.get('backtrace')))
                                  for g in groups for f in g.get('compileCommandFragments', [])]
        # The files a program or shared library links, as CMake evaluated
        # its links (INTERFACE libraries and aliases resolved).
        self.link_files = [f['fragment'] for f in data.get('link', {}).get('commandFragments', [])
                           if f.get('role') == 'libraries']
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
        self.real_source, self.real_build = os.path.realpath(self.source), os.path.realpath(self.build)
        self.by_artifact = {os.path.normpath(os.path.join(self.build, a)): t
                            for t in self.targets.values() for a in t.artifacts}

    def read_links(self, path):
        """target -> [target]: the targets each names among its links, in
        plain names or inside generator expressions, through aliases and
        through the INTERFACE libraries that relay them."""
        if not os.path.exists(path):
            raise Unreadable('no %s: configure the tree with tests/layers/links.cmake included' % path)
        named, alias = {}, {}
        with open(path, encoding='utf-8') as f:
            for line in f:
                name, prop, value = line.rstrip('\n').split('\t', 2)
                if prop == 'ALIAS':
                    alias[name] = value
                else:
                    named.setdefault(name, []).extend(LINK_WORD.findall(value))

        def resolve(word, seen):
            word = alias.get(word, word)
            if word in self.by_name:
                return [self.by_name[word]]
            if word in seen or word not in named:
                return []
            seen.add(word)  # an INTERFACE library: what it relays
            return [d for w in named[word] for d in resolve(w, seen)]

        links = {}
        for name, words in named.items():
            t = self.by_name.get(name)
            if t is None:
                continue
            for word in words:
                for d in resolve(word, {name}):
                    if d not in links.setdefault(t, []):
                        links[t].append(d)
        return links

    def full(self, path, base=None):
        """A path of the model made absolute: against the source tree, or
        the build tree for what the compiler and linker are given."""
        return os.path.normpath(path if os.path.isabs(path) else os.path.join(base or self.source, path))

    def in_build(self, full):
        return any(full == b or full.startswith(b + os.sep) for b in (self.build, self.real_build))

    def relative(self, path):
        """A path inside the source tree relative to it, else None."""
        full = self.full(path)
        if self.in_build(full):
            return None
        for s in (self.source, self.real_source):
            if full.startswith(s + os.sep):
                return os.path.relpath(full, s)
        return None

    def object_owner(self, path):
        """The target whose object a path is, or None."""
        m = re.search(r'/CMakeFiles/([^/]+)\.dir/', self.full(path))
        return self.by_name.get(m.group(1)) if m else None

    def links(self, target):
        """(target, where) of each target a target links: its own links
        (where the file API places the link, else where the target is
        made), the targets whose objects it compiles in, and for a
        program or shared library each library its link command names."""
        placed = {self.targets[i]: where for i, where in target.depends if i in self.targets and where}
        out = [(d, placed.get(d, target.where)) for d in self.own_links.get(target, ())]
        for path, where in target.objects_in:
            d = self.object_owner(path)
            if d is not None and d is not target and d not in [e[0] for e in out]:
                out.append((d, where or target.where))
        return out

    def linked_unseen(self, graph, target):
        """(target, where) of each library a program's link command names
        that its own links do not reach: a link CMake evaluated that no
        link the check reads makes."""
        own = reached(graph, target)
        out = []
        for fragment in target.link_files:
            d = self.by_artifact.get(self.full(fragment, self.build))
            if d is not None and d is not target and d not in own and d not in [e[0] for e in out]:
                out.append((d, target.where))
        return out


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
            full = model.full(path)
            if rel is None:
                if model.in_build(full) and not unity_batch(model, t, full):
                    faults.append(Fault(where, 'source', '%s -> %s' % (t.name, os.path.relpath(full, model.build)),
                                        'target %s (%s) compiles %s, a file of the build tree no rule makes'
                                        % (t.name, show(t.row), os.path.relpath(full, model.build))))
                elif not model.in_build(full) and not any(full.startswith(s) for s in SYSTEM_SOURCES):
                    faults.append(Fault(where, 'source', '%s -> %s' % (t.name, full),
                                        'target %s (%s) compiles %s, outside the tree' % (t.name, show(t.row), full)))
                continue
            faults += reach_fault(where, 'source', t, rel, 'compiles')
    return faults


def reach_fault(where, kind, t, rel, verb):
    """[the fault] when a target reads a path of the tree it may not reach
    (verb says how), else []."""
    theirs = row_of(rel)
    if theirs is None:
        return [Fault(where, kind, '%s -> %s' % (t.name, rel),
                      'target %s (%s) %s %s, which no row ranks' % (t.name, show(t.row), verb, rel))]
    why = barrier(t.row, theirs)
    if not why:
        return []
    return [Fault(where, kind, '%s -> %s' % (t.name, theirs.folder),
                  'target %s (%s) %s %s (%s): %s' % (t.name, show(t.row), verb, rel, show(theirs), why))]


def unity_batch(model, t, full):
    """Whether a file of the build tree is one of CMake's unity batches of
    the target's own sources (each of which is checked itself)."""
    batches = os.path.join(model.build, t.build, 'CMakeFiles', t.name + '.dir', 'Unity') + os.sep
    return full.startswith(batches) or os.path.realpath(full).startswith(os.path.realpath(batches))


def make_program(build):
    """The build tree's Ninja, from its cache."""
    try:
        with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8', errors='replace') as f:
            cache = f.read()
    except OSError as e:
        raise Unreadable('no CMakeCache.txt in %s: %s' % (build, e))
    generator = re.search(r'^CMAKE_GENERATOR:INTERNAL=(.*)$', cache, re.M)
    program = re.search(r'^CMAKE_MAKE_PROGRAM:[A-Z]+=(.*)$', cache, re.M)
    if not generator or generator.group(1) != 'Ninja' or not program:
        raise Unreadable('%s is no Ninja build: the compiler\'s dependency files are read through ninja' % build)
    return program.group(1)


def dependencies(build):
    """object (relative to the build tree) -> the files its compiler read
    (its -MD dependency file as ninja keeps it), each by its real path."""
    r = subprocess.run([make_program(build), '-C', build, '-t', 'deps'], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True)
    if r.returncode != 0:
        raise Unreadable('ninja -t deps failed: %s' % r.stderr.strip()[:500])
    deps, real, current = {}, {}, None
    for line in r.stdout.splitlines():
        if not line.strip():
            current = None
        elif not line[0].isspace():
            current = deps.setdefault(line.split(': #deps', 1)[0], [])
        elif current is not None:
            name = line.strip()
            if name not in real:
                real[name] = os.path.realpath(os.path.join(build, name))
            current.append(real[name])
    return deps


def include_faults(model, deps):
    """Each file a product object's compiler read, found in its dependency
    file: however it was named (a macro, a relative path, -include), it is
    one the target may reach."""
    faults, seen = [], set()
    for t in product_targets(model):
        if t.row is None:
            continue
        for o in objects_of(model, t):
            files = deps.get(os.path.relpath(o, model.build), ())
            compiled = model.relative(files[0]) if files else None
            where = compiled or object_name(model, o)
            for f in files[1:]:
                rel = model.relative(f)
                if rel is None or (t.name, rel) in seen:
                    continue  # the system's and the build's own files
                seen.add((t.name, rel))
                faults += reach_fault(where, 'include', t, rel, 'reads')
    return faults


# Options whose operand is a file or folder the compiler reads.
PATH_OPTIONS = ('-include', '-imacros', '-isystem', '-iquote', '-idirafter', '-I')


def flag_faults(model, graph):
    """Include folders and files the compile command names, as CMake
    evaluated them (generator expressions, INTERFACE and alias links
    resolved): each is one the target may reach. A folder of a target it
    links comes with that link, which the link check judges."""
    faults = []
    for t in product_targets(model):
        if t.row is None:
            continue
        linked = [d.folder for d in reached(graph, t)]
        named = [(p, where, 'searches') for p, where in t.include_dirs
                 if not any(model.full(p) == model.full(f) or model.full(p).startswith(model.full(f) + os.sep)
                            for f in linked)]
        words = []  # an option and its operand may be fragments of their own
        for fragment, where in t.compile_fragments:
            try:
                words += [(w, where) for w in shlex.split(fragment)]
            except ValueError:
                words += [(w, where) for w in fragment.split()]
        for i, (w, where) in enumerate(words):
            for option in PATH_OPTIONS:
                if w == option and i + 1 < len(words):
                    named.append((words[i + 1][0], where or t.where, 'is told ' + option))
                elif w.startswith(option) and len(w) > len(option) and option != '-include':
                    named.append((w[len(option):].lstrip('='), where or t.where, 'is told ' + option))
        done = set()
        for path, where, how in named:
            rel = model.relative(model.full(path, model.build))
            if rel is None or (how, rel) in done:
                continue
            done.add((how, rel))
            faults += reach_fault(where or t.where, 'flag', t, rel, how)
    return faults


def dynamic_faults(root):
    """Reaching code by name at run time (dlopen, dlsym) or through a
    symbolic link in the tree passes by every check above: each use is on
    the list with its reason, or a fault."""
    faults = []
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith('.') or top in NO_LAYER or is_build_tree(path):
            continue
        if os.path.islink(path):
            faults.append(Fault(top, 'link-file', top, 'a symbolic link in the tree: %s' % os.readlink(path)))
            continue
        if not os.path.isdir(path):
            continue
        for folder, dirs, files in os.walk(path):
            keep = []
            for d in sorted(dirs):
                full = os.path.join(folder, d)
                if os.path.islink(full):
                    rel = os.path.relpath(full, root)
                    faults.append(Fault(rel, 'link-file', rel, 'a symbolic link in the tree: %s' % os.readlink(full)))
                elif not d.startswith('.') and not is_build_tree(full):
                    keep.append(d)
            dirs[:] = keep
            for name in sorted(files):
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root)
                if os.path.islink(full):
                    faults.append(Fault(rel, 'link-file', rel, 'a symbolic link in the tree: %s' % os.readlink(full)))
                    continue
                if not name.endswith(CODE_FILES) or rel in DYNAMIC:
                    continue
                with open(full, encoding='utf-8', errors='replace') as f:
                    text = without_comments(f.read())
                for m in DYNAMIC_CALL.finditer(text):
                    faults.append(Fault('%s:%d' % (rel, line_at(text, m.start())), 'dynamic', rel,
                                        '%s reaches code by name at run time (%s): give it a row in DYNAMIC '
                                        'with its reason, or link what it needs' % (rel, m.group(1))))
    return faults


def link_graph(model):
    """target -> [(target, where)]: the links each target makes itself, and
    those its link command shows and no other link explains."""
    graph = {t: model.links(t) for t in model.targets.values()}
    extra = {t: model.linked_unseen(graph, t) for t in model.targets.values() if t.link_files}
    for t, more in extra.items():
        graph[t] = graph[t] + more
    return graph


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
        deps = dependencies(build)
    except (Unreadable, OSError, ValueError, KeyError) as e:
        print('cannot check: %s' % e)
        return 2
    every = (rank_faults(model, root) + source_faults(model) + include_faults(model, deps) +
             flag_faults(model, link_graph(model)) + link_faults(model) + weak_faults(model, symbols) +
             call_faults(model, symbols) + split_faults(model, symbols, nm) + dynamic_faults(root))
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
