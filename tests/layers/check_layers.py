#!/usr/bin/env python3
"""The document windows sit below the programs: nothing under windows/
includes a header that lives under apps/, and no target made under
windows/ links, directly or through other targets, one made under apps/.

Usage: check_layers.py <source tree>. Prints each fault; exit 1 on any."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
CALL = re.compile(r'\b(add_library|add_executable|target_link_libraries)\s*\(', re.I)
SOURCE_ENDINGS = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.inc')
SKIP = {'.git', 'build', 'Testing'}


def walk(root, top):
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if d not in SKIP)
        for name in sorted(files):
            yield os.path.join(folder, name)


def text_of(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def include_faults(root):
    apps_headers = {os.path.basename(p) for p in walk(root, 'apps') if p.endswith(('.h', '.hh', '.hpp'))}
    # A name that also names a header outside apps/ is that one's.
    others = set()
    for top in os.listdir(root):
        if top not in SKIP and top != 'apps' and os.path.isdir(os.path.join(root, top)):
            others |= {os.path.basename(p) for p in walk(root, top) if p.endswith(('.h', '.hh', '.hpp'))}
    faults = []
    for path in walk(root, 'windows'):
        if not path.endswith(SOURCE_ENDINGS):
            continue
        for m in INCLUDE.finditer(text_of(path)):
            name = m.group(1)
            base = os.path.basename(name)
            if 'apps/' in name or (base in apps_headers and base not in others):
                line = text_of(path).count('\n', 0, m.start()) + 1
                faults.append('%s:%d includes %s, a header of apps/' % (os.path.relpath(path, root), line, name))
    return faults


def calls(text):
    """The calls that make targets or link them, with their arguments."""
    text = re.sub(r'#[^\n]*', '', text)
    for m in CALL.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[i], 0)
            i += 1
        yield m.group(1).lower(), text[m.end():i - 1].split()


def target_graph(root):
    made, links = {}, {}
    for top in sorted(os.listdir(root)):
        if top in SKIP or top == 'tests' or not os.path.isdir(os.path.join(root, top)):
            continue
        for path in walk(root, top):
            if os.path.basename(path) != 'CMakeLists.txt':
                continue
            for call, args in calls(text_of(path)):
                if not args:
                    continue
                if call == 'target_link_libraries':
                    links.setdefault(args[0], set()).update(args[1:])
                else:
                    made[args[0]] = os.path.relpath(path, root)
    return made, links


def link_faults(root):
    made, links = target_graph(root)
    faults = []
    for target in sorted(t for t, where in made.items() if where.startswith('windows/')):
        seen, way, todo = {target}, {target: [target]}, [target]
        while todo:
            t = todo.pop()
            for dep in sorted(links.get(t, ())):
                if dep in made and dep not in seen:
                    seen.add(dep)
                    way[dep] = way[t] + [dep]
                    todo.append(dep)
        for dep in sorted(seen):
            if made[dep].startswith('apps/'):
                faults.append('target %s (%s) links %s of apps/: %s'
                              % (target, made[target], dep, ' -> '.join(way[dep])))
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    if not os.path.isdir(os.path.join(root, 'windows')):
        print('no windows/ folder under %s' % root)
        return 2
    faults = include_faults(root) + link_faults(root)
    for f in faults:
        print(f)
    print('%d fault(s): windows/ %s apps/' % (len(faults), 'reaches into' if faults else 'stays below'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
