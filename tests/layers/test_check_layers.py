#!/usr/bin/env python3
"""The layer check on a copy of the tree with edges planted in it, each of
a kind the build takes however it is written: the copy is configured once
with every plant (no tests, nothing built but the planted objects) and
the check must name each planted edge with where it is and the ranks, and
nothing else; the fault the tree keeps is named as kept.

Usage: test_check_layers.py <source tree>."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_layers.py')
TREE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, '..', '..'))
LEFT_OUT = {'.git', 'build', 'tests', 'Testing'}

# (file, text, append): what is planted. Sources a plant adds to a target
# are compiled; the rest of the copy is configured only.
PLANTS = [
    # A link through a variable: the kernel links the DVI library, upward
    # and a cycle.
    ('core/kernel/CMakeLists.txt', '\nset(LAYERS_UP dvi)\ntarget_link_libraries(kernel PUBLIC ${LAYERS_UP})\n', True),
    # A link through a generator expression.
    ('core/graphics/CMakeLists.txt', '\ntarget_link_libraries(graphics PRIVATE $<LINK_ONLY:texedit>)\n', True),
    # A link for every target the folder makes after it.
    ('core/fonts/CMakeLists.txt', 'link_libraries(runview)\n', 'first'),
    # A program's source compiled into the kernel.
    ('core/kernel/CMakeLists.txt',
     '\ntarget_sources(kernel PRIVATE ${CMAKE_SOURCE_DIR}/apps/vistrel/layers_probe.cpp)\n', True),
    # A new top folder that links the shell, linked by the kernel: a cycle
    # through the kernel, and no rank.
    ('extra/CMakeLists.txt', 'add_library(extra STATIC extra.cpp)\ntarget_link_libraries(extra PUBLIC quillet_shell)\n',
     False),
    ('extra/extra.cpp', 'int extra_probe() { return 1; }\n', False),
    ('CMakeLists.txt', '\nadd_subdirectory(extra)\n', True),
    ('core/kernel/CMakeLists.txt', '\ntarget_link_libraries(kernel PRIVATE extra)\n', True),
    # A folder of sources no row ranks.
    ('core/newpart/probe.cpp', '\n', False),
    # Programs that link above them or another program's library.
    ('tools/inkrun/CMakeLists.txt', '\ntarget_link_libraries(Inkrun PRIVATE quillet_shell)\n', True),
    ('apps/vistrel/CMakeLists.txt', '\ntarget_link_libraries(vistrel_core PUBLIC ferrow_core)\n', True),
    # The source editor linking the editor's part.
    ('apps/codrel/CMakeLists.txt', '\ntarget_link_libraries(codrel_core PUBLIC quillet_editor)\n', True),
    # Includes, as the compiler reads them: a program's header from another
    # program, a window's header and a program's from below by paths
    # through the tree, the shell's from below through the include folders
    # a link brings, one named by a macro, one forced by -include.
    ('apps/vistrel/CMakeLists.txt', '\ntarget_sources(vistrel_core PRIVATE layers_probe.cpp)\n', True),
    ('apps/vistrel/layers_probe.cpp', '#include <stdio.h>\n\n#include "../ferrow/include/layers_ferrow.h"\n', False),
    ('apps/ferrow/include/layers_ferrow.h', 'int layers_ferrow_probe();\n', False),
    ('core/dvi/CMakeLists.txt', '\ntarget_sources(dvi PRIVATE layers_probe.cpp)\n', True),
    ('core/dvi/layers_probe.cpp', '// a probe\n#include "dvi.h"\n'
     '#include "../../windows/radevor/include/layers_window.h"\n#include "../../apps/docarium/layers_docarium.h"\n',
     False),
    ('windows/radevor/include/layers_window.h', 'int layers_window_probe();\n', False),
    ('apps/docarium/layers_docarium.h', 'int layers_docarium_probe();\n', False),
    ('core/kernel/CMakeLists.txt', '\ntarget_sources(kernel PRIVATE layers_probe.cpp)\n', True),
    ('core/kernel/layers_probe.cpp', '#include "module.h"\n#include "layers_shell.h"\n', False),
    ('apps/quillet/include/layers_shell.h', 'int layers_shell_probe();\n', False),
    ('core/devices/CMakeLists.txt', '\ntarget_sources(devices PRIVATE layers_macro.cpp)\n', True),
    ('core/devices/layers_macro.cpp',
     '#define LAYERS_HEADER "../../apps/setup/layers_setup.h"\n#include LAYERS_HEADER\n', False),
    ('apps/setup/layers_setup.h', 'int layers_setup_probe();\n', False),
    ('core/graphics/CMakeLists.txt',
     '\ntarget_compile_options(graphics PRIVATE -include ${CMAKE_SOURCE_DIR}/apps/codrel/layers_forced.h)\n', True),
    ('apps/codrel/layers_forced.h', '// forced into every source\n', False),
    # An include folder through a generator expression.
    ('core/pages/CMakeLists.txt',
     '\ntarget_include_directories(pageclient PRIVATE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/apps/refloom/include>)\n',
     True),
    # A link through an INTERFACE library of a lower folder that relays a
    # program's library, and one through an alias.
    ('core/edit/CMakeLists.txt', '\nadd_library(layers_relay INTERFACE)\n'
     'target_link_libraries(layers_relay INTERFACE codrel_core)\ntarget_link_libraries(edit PRIVATE layers_relay)\n',
     True),
    ('apps/quillet/CMakeLists.txt', '\nadd_library(tilvex::shell ALIAS quillet_shell)\n', True),
    ('core/devices/CMakeLists.txt', '\ntarget_link_libraries(devices PRIVATE tilvex::shell)\n', True),
    # Sources: one of a folder of no layer, a program's object library's
    # objects, a program's source copied into the build tree.
    ('cmake/layers_probe.cpp', 'int layers_cmake_probe() { return 1; }\n', False),
    ('core/kernel/CMakeLists.txt', '\ntarget_sources(kernel PRIVATE ${CMAKE_SOURCE_DIR}/cmake/layers_probe.cpp)\n',
     True),
    ('core/fonts/CMakeLists.txt', '\ntarget_sources(fonts PRIVATE $<TARGET_OBJECTS:raxo_cli>)\n', True),
    ('apps/docarium/layers_copied.cpp', 'int layers_copied_probe() { return 1; }\n', False),
    ('core/pages/CMakeLists.txt', '\nconfigure_file(${CMAKE_SOURCE_DIR}/apps/docarium/layers_copied.cpp '
     '${CMAKE_CURRENT_BINARY_DIR}/layers_copied.cpp COPYONLY)\n'
     'target_sources(pageclient PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/layers_copied.cpp)\n', True),
    # Code found by name at run time.
    ('core/graphics/layers_dynamic.cpp', '#include <dlfcn.h>\n'
     'void *layers_find() { return dlsym(RTLD_DEFAULT, "QuilletUI"); }\n', False),
    # Weak symbols as the compiler spells them, replaced above; a weak
    # reference a program defines; a call only a window defines. And what
    # passes: a weak symbol a lower layer defines, a call downward.
    ('core/graphics/CMakeLists.txt', '\ntarget_sources(graphics PRIVATE layers_weak.cpp)\n', True),
    ('core/graphics/layers_weak.cpp',
     '// Hooks a layer above fills.\n'
     'extern "C" __attribute__((__weak__)) int LayersProbe_Hook(void) { return 0; }\n'
     'extern "C" __attribute__((weak, visibility("default"))) int LayersProbe_Flag = 0;\n'
     '[[gnu::weak]] int layers_probe_cxx() { return 0; }\n'
     'extern "C" int LayersProbe_Level = 2;\n'
     'extern "C" int LayersProbe_Down(void) { return 3; }\n', False),
    ('core/edit/CMakeLists.txt', '\ntarget_sources(edit PRIVATE layers_edit.cpp)\n', True),
    ('core/edit/layers_edit.cpp',
     'extern "C" const int LayersProbe_Off __attribute__((weak));\n'
     'extern "C" int LayersProbe_Up(void);\n'
     'extern "C" __attribute__((weak)) int LayersProbe_Level = 0;\n'
     'extern "C" int LayersProbe_Down(void);\n'
     'int layers_edit_probe() {\n'
     '  return (&LayersProbe_Off ? LayersProbe_Off : 0) + LayersProbe_Up() + LayersProbe_Down() + LayersProbe_Level;\n'
     '}\n', False),
    ('windows/runview/CMakeLists.txt', '\ntarget_sources(runview PRIVATE layers_strong.cpp)\n', True),
    ('windows/runview/layers_strong.cpp',
     '// The definitions that take the hooks\' place.\n'
     'extern "C" {\n'
     '  int LayersProbe_Hook(void) { return 1; }\n'
     '  int LayersProbe_Flag = 1;\n'
     '  int LayersProbe_Up(void) { return 1; }\n'
     '}\n'
     'int layers_probe_cxx() { return 1; }\n', False),
    ('apps/ferrow/CMakeLists.txt', '\ntarget_sources(ferrow_core PRIVATE layers_ferrow.cpp)\n', True),
    ('apps/ferrow/layers_ferrow.cpp', 'extern "C" const int LayersProbe_Off = 1;\n', False),
    # The page process's test build, which the tree keeps.
    ('tools/pagerun/CMakeLists.txt', 'set(TILVEX_TESTS ON)\n', 'first'),
]
# (link, what it points to): symbolic links planted in the tree.
SYMLINKS = [('core/kernel/include/layers_link.h', '../../../apps/quillet/include/quillet_ui.h')]
# The objects the copy builds: the planted sources and the kept fault's.
OBJECTS = [
    'core/graphics/CMakeFiles/graphics.dir/layers_weak.cpp.o',
    'core/edit/CMakeFiles/edit.dir/layers_edit.cpp.o',
    'windows/runview/CMakeFiles/runview.dir/layers_strong.cpp.o',
    'apps/ferrow/CMakeFiles/ferrow_core.dir/layers_ferrow.cpp.o',
    'core/kernel/CMakeFiles/kernel.dir/restrict.cpp.o',
    'tools/pagerun/CMakeFiles/pagerun_open.dir/pagerun.cpp.o',
    'apps/vistrel/CMakeFiles/vistrel_core.dir/layers_probe.cpp.o',
    'core/dvi/CMakeFiles/dvi.dir/layers_probe.cpp.o',
    'core/kernel/CMakeFiles/kernel.dir/layers_probe.cpp.o',
    'core/devices/CMakeFiles/devices.dir/layers_macro.cpp.o',
]
# (why, the texts a fault line shows): every planted edge, each with its
# place and the ranks.
WANTED = [
    ('a link through a variable', ['core/kernel/CMakeLists.txt:', 'link: target kernel (core/kernel, rank 2) links '
                                   'dvi (core/dvi, rank 7): upward']),
    ('the cycle it makes', ['cycle: a link cycle through kernel -> dvi: kernel -> dvi -> ', ' -> kernel']),
    ('a link through $<LINK_ONLY:>', ['core/graphics/CMakeLists.txt:', 'link: target graphics (core/graphics, rank 3) '
                                      'links texedit (windows, rank 8.5): upward']),
    ('link_libraries()', ['core/fonts/CMakeLists.txt:', 'link: target fonts (core/fonts, rank 5) links runview '
                          '(windows, rank 8.5): upward']),
    ("a program's source in the kernel", ['core/kernel/CMakeLists.txt:', 'source: target kernel (core/kernel, rank 2) '
                                          'compiles apps/vistrel/layers_probe.cpp (apps/vistrel, rank 10, the '
                                          'program vistrel): upward']),
    ('a target made in a new top folder', ['extra/CMakeLists.txt:1: rank: target extra is made in extra, a folder '
                                           'with no rank']),
    ('the kernel linking it', ['core/kernel/CMakeLists.txt:', 'link: target kernel (core/kernel, rank 2) links extra '
                               '(extra, no rank)']),
    ('the cycle through the kernel', ['cycle: a link cycle through kernel -> extra: kernel -> extra -> '
                                      'quillet_shell -> ', 'kernel']),
    ('a folder of sources no row ranks', ['core/newpart: rank: a folder with no rank']),
    ('a program linking the shell', ['tools/inkrun/CMakeLists.txt:', 'link: target Inkrun (tools/inkrun, rank 7.5, '
                                     'the program Inkrun) links quillet_shell (apps/quillet, rank 9.5): upward']),
    ("a program linking another program's library", ['apps/vistrel/CMakeLists.txt:', 'link: target vistrel_core '
                                                     '(apps/vistrel, rank 10, the program vistrel) links ferrow_core '
                                                     "(apps/ferrow, rank 10, the program ferrow): another program's"]),
    ("the source editor linking the editor's part", ['split: codrel links quillet_editor']),
    ("a program including another program's header",
     ['apps/vistrel/layers_probe.cpp: include: target vistrel_core (apps/vistrel, rank 10, the program vistrel) reads '
      "apps/ferrow/include/layers_ferrow.h (apps/ferrow, rank 10, the program ferrow): another program's"]),
    ('a window header by a path through the tree',
     ['core/dvi/layers_probe.cpp: include: target dvi (core/dvi, rank 7) reads windows/radevor/include/layers_window.h '
      '(windows, rank 8.5): upward']),
    ("a program's header by a relative path",
     ['core/dvi/layers_probe.cpp: include: target dvi (core/dvi, rank 7) reads apps/docarium/layers_docarium.h '
      '(apps/docarium, rank 10, the program docarium): upward']),
    ("the shell's header through a link's include folders",
     ['core/kernel/layers_probe.cpp: include: target kernel (core/kernel, rank 2) reads '
      'apps/quillet/include/layers_shell.h (apps/quillet, rank 9.5): upward']),
    ('a header named by a macro', ['core/devices/layers_macro.cpp: include: target devices (core/devices, rank 4) '
                                   'reads apps/setup/layers_setup.h (apps/setup, rank 10, the program setup): upward']),
    ('a header forced by -include', ['include: target graphics (core/graphics, rank 3) reads '
                                     'apps/codrel/layers_forced.h (apps/codrel, rank 10, the program codrel): upward']),
    ('-include among the options', ['core/graphics/CMakeLists.txt:', 'flag: target graphics (core/graphics, rank 3) is '
                                    'told -include apps/codrel/layers_forced.h (apps/codrel, rank 10, the program '
                                    'codrel): upward']),
    ('an include folder through a generator expression',
     ['core/pages/CMakeLists.txt:', 'flag: target pageclient (core/pages, rank 7) searches apps/refloom/include '
      '(apps/refloom, rank 10, the program refloom): upward']),
    ('a link an INTERFACE library relays', ['core/edit/CMakeLists.txt:', 'link: target edit (core/edit, rank 6) links '
                                            'codrel_core (apps/codrel, rank 10, the program codrel): upward']),
    ('the cycle it hides', ['cycle: a link cycle through edit -> codrel_core: edit -> codrel_core -> ', 'edit']),
    ('a link through an alias', ['core/devices/CMakeLists.txt:', 'link: target devices (core/devices, rank 4) links '
                                 'quillet_shell (apps/quillet, rank 9.5): upward']),
    ('a source of a folder of no layer', ['core/kernel/CMakeLists.txt:', 'source: target kernel (core/kernel, rank 2) '
                                          'compiles cmake/layers_probe.cpp, which no row ranks']),
    ("a program's objects", ['core/fonts/CMakeLists.txt:', 'link: target fonts (core/fonts, rank 5) links raxo_cli '
                             '(filters/raster, rank 7.5, the program Dotlift): upward']),
    ("a program's source copied into the build tree",
     ['core/pages/CMakeLists.txt:', 'source: target pageclient (core/pages, rank 7) compiles '
      'core/pages/layers_copied.cpp, a file of the build tree no rule makes']),
    ('dlsym by name', ['core/graphics/layers_dynamic.cpp:2: dynamic: core/graphics/layers_dynamic.cpp reaches code by '
                       'name at run time (dlsym)']),
    ('a symbolic link', ['core/kernel/include/layers_link.h: link-file: a symbolic link in the tree: '
                         '../../../apps/quillet/include/quillet_ui.h']),
    ('__attribute__((__weak__))', ['layers_weak.cpp.o: weak: weak LayersProbe_Hook in target graphics (core/graphics, '
                                   'rank 3) is replaced by target runview (windows, rank 8.5, ',
                                   'layers_strong.cpp.o']),
    ('((weak, visibility()))', ['weak: weak LayersProbe_Flag in target graphics (core/graphics, rank 3) is replaced by '
                                'target runview']),
    ('[[gnu::weak]] on a C++ function', ['weak: weak layers_probe_cxx() in target graphics (core/graphics, rank 3) is '
                                         'replaced by target runview']),
    ('a weak reference a program defines', ['layers_edit.cpp.o: weak: weak LayersProbe_Off in target edit '
                                            '(core/edit, rank 6) is replaced by target ferrow_core (apps/ferrow, '
                                            'rank 10, the program ferrow']),
    ('a call only a window defines', ['layers_edit.cpp.o: call: target edit (core/edit, rank 6) calls what only '
                                      'runview (windows, rank 8.5) defines: LayersProbe_Up (upward)']),
]
# Faults the plants bring besides: the link another target of the folder
# takes from link_libraries(), the cycles through the planted links, the
# DVI library and the writer it links, which the kernel's link brings to
# every program, the engine the editor's part brings, the header the
# program's source the kernel compiles reads, and the editor's part with
# its engine, which the relay brings to every program that links the
# source text engine.
ALSO = [['core/fonts/CMakeLists.txt:', 'links runview (windows, rank 8.5): upward'],
        ['cycle: a link cycle through '], ['split: ferrow links dvi ('], ['split: codrel links dvi ('],
        ['split: ferrow links pdfwrite ('], ['split: codrel links pdfwrite ('],
        ['split: codrel links dvi_engine ('],
        ['apps/vistrel/layers_probe.cpp: include: target kernel (core/kernel, rank 2) reads '
         'apps/ferrow/include/layers_ferrow.h'],
        ['split: ferrow links quillet_editor ('], ['split: ferrow links dvi_engine (']]
KEPT = 'known weak: weak PS_RestrictedStateOff in target kernel (core/kernel, rank 2) is replaced by target ' \
       'pagerun_open'


def copy_tree(dst):
    def ignore(folder, names):
        return [n for n in names if (folder == TREE and n in LEFT_OUT)
                or os.path.exists(os.path.join(folder, n, 'CMakeCache.txt'))]
    shutil.copytree(TREE, dst, ignore=ignore, symlinks=True)


def plant(root):
    for rel, to in SYMLINKS:
        os.symlink(to, os.path.join(root, rel))
    for rel, text, how in PLANTS:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        old = ''
        if how and os.path.exists(path):
            with open(path) as f:
                old = f.read()
        with open(path, 'w') as f:
            f.write(text + old if how == 'first' else old + text)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, **kw)


class PlantedCopy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='layers-')
        cls.addClassCleanup(shutil.rmtree, cls.work)
        src, build = os.path.join(cls.work, 'src'), os.path.join(cls.work, 'build')
        copy_tree(src)
        plant(src)
        query = os.path.join(build, '.cmake', 'api', 'v1', 'query', 'client-layers')
        os.makedirs(query)
        open(os.path.join(query, 'codemodel-v2'), 'w').close()
        r = run(['cmake', '-S', src, '-B', build, '-G', 'Ninja', '-DTILVEX_TESTS=OFF', '-DCMAKE_BUILD_TYPE=Debug',
                 '-DCMAKE_CXX_FLAGS=-O0', '-DCMAKE_C_FLAGS=-O0',
                 '-DCMAKE_PROJECT_INCLUDE=' + os.path.join(HERE, 'links.cmake')])
        assert r.returncode == 0, r.stdout[-3000:]
        r = run(['cmake', '--build', build, '-j', '3', '--target'] + OBJECTS)
        assert r.returncode == 0, r.stdout[-3000:]
        r = run([sys.executable, CHECK, src, build])
        cls.status, cls.out = r.returncode, r.stdout
        cls.faults = [l for l in cls.out.splitlines() if ': known ' not in l and not l.endswith(('hold', 'crossed'))]

    def test_each_planted_edge_fails(self):
        self.assertEqual(self.status, 1, self.out)
        for why, texts in WANTED:
            with self.subTest(why):
                self.assertTrue(any(all(t in l for t in texts) for l in self.faults),
                                '%s: %r not in:\n%s' % (why, texts, self.out))

    def test_nothing_else_fails(self):
        # The rest of the copy is the tree: its edges, downward and level
        # ones, a weak symbol a lower layer defines, a call downward, pass.
        wanted = [texts for _, texts in WANTED] + ALSO
        for line in self.faults:
            with self.subTest(line):
                self.assertTrue(any(all(t in line for t in texts) for texts in wanted), line)
        for name in ('LayersProbe_Level', 'LayersProbe_Down'):
            self.assertNotIn(name, self.out)

    def test_the_kept_fault_is_named_and_passes(self):
        self.assertIn(KEPT, self.out)
        self.assertFalse([l for l in self.faults if 'PS_RestrictedStateOff' in l], self.out)


if __name__ == '__main__':
    unittest.main(verbosity=2)
