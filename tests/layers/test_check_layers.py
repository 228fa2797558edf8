#!/usr/bin/env python3
"""The layer check on a copy of the tree's CMake files and headers, with one
upward edge planted at a time: each must fail with its file, line and ranks;
the copy as it is passes.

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
TOPS = ('findel', 'core', 'platform', 'windows', 'apps', 'tools', 'filters')


def run_check(root):
    p = subprocess.run([sys.executable, CHECK, root], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    return p.returncode, p.stdout


class Layers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='layers-')
        for top in TOPS:
            for folder, _, files in os.walk(os.path.join(TREE, top)):
                for name in files:
                    if name == 'CMakeLists.txt' or name.endswith('.h'):
                        src = os.path.join(folder, name)
                        dst = os.path.join(self.root, os.path.relpath(src, TREE))
                        os.makedirs(os.path.dirname(dst), exist_ok=True)
                        shutil.copyfile(src, dst)

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, rel, text, append=False):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'a' if append else 'w') as f:
            f.write(text)

    def faults(self):
        rc, out = run_check(self.root)
        lines = [l for l in out.splitlines() if ': known ' not in l and not l.endswith(('hold', 'crossed'))]
        return rc, lines, out

    def test_the_copy_holds(self):
        rc, lines, out = self.faults()
        self.assertEqual((rc, lines), (0, []), out)

    def test_each_upward_edge_fails(self):
        # (what is planted, the lines the check must print among its faults)
        cases = [
            ('the kernel links the DVI library: upward and a cycle',
             [('core/kernel/CMakeLists.txt', '\ntarget_link_libraries(kernel PUBLIC dvi)\n', True)],
             ['core/kernel/CMakeLists.txt:', 'link: target kernel (core/kernel, rank 2) links dvi (core/dvi, rank 7)',
              'cycle: a link cycle: ', 'dvi -> ', 'kernel']),
            ('core/dvi includes a window header',
             [('core/dvi/probe.cpp', '// a probe\n#include <stdio.h>\n#include "radevor.h"\n', False)],
             ['core/dvi/probe.cpp:3: include: includes windows/radevor/include/radevor.h '
              '(windows, rank 8.5) from rank 7 (core/dvi)']),
            ('the kernel includes the shell header',
             [('core/kernel/probe.cpp', '#include "quillet_ui.h"\n', False)],
             ['core/kernel/probe.cpp:1: include: includes apps/quillet/include/quillet_ui.h '
              '(apps/quillet, rank 9.5) from rank 2 (core/kernel)']),
            ('a path through the tree names the header',
             [('core/edit/probe.cpp', '#include "../../windows/common/include/window_shell.h"\n', False)],
             ['core/edit/probe.cpp:1: include: includes windows/common/include/window_shell.h']),
            ('a weak variable the windows replace',
             [('core/dvi/probe.cpp', '#include <stdint.h>\n\n__attribute__((weak)) int32_t Clock_Probe;\n', False),
              ('windows/common/probe.cpp', 'int32_t Other, Clock_Probe;\n', False)],
             ['core/dvi/probe.cpp:3: weak: weak Clock_Probe (core/dvi, rank 7) is replaced by '
              'windows/common/probe.cpp:1 (windows/common, rank 8)']),
            ('a weak reference a program defines',
             [('core/kernel/probe.cpp', 'extern "C" const int Probe_Off __attribute__((weak));\n', False),
              ('apps/vistrel/probe.cpp', '#ifdef X\nextern "C" const int Probe_Off = 1;\n#endif\n', False)],
             ['core/kernel/probe.cpp:1: weak: weak Probe_Off (core/kernel, rank 2) is replaced by '
              'apps/vistrel/probe.cpp:2']),
            ('a weak function a program replaces',
             [('findel/probe.cpp', '[[gnu::weak]] void probe_hook(void) {}\n', False),
              ('tools/inkrun/probe.cpp', 'void probe_hook(void) {\n}\n', False)],
             ['findel/probe.cpp:1: weak: weak probe_hook (findel, rank 1)']),
            ('a program links the shell of a higher program',
             [('tools/inkrun/CMakeLists.txt', '\ntarget_link_libraries(Inkrun PRIVATE quillet_shell)\n', True)],
             ['link: target Inkrun (tools, rank 7.5) links quillet_shell (apps/quillet, rank 9.5)']),
            ('a folder no row ranks',
             [('core/newpart/probe.cpp', '\n', False)],
             ['core/newpart: rank: a folder with no rank']),
        ]
        for why, plants, wanted in cases:
            with self.subTest(why):
                self.tearDown()
                self.setUp()
                for rel, text, append in plants:
                    self.write(rel, text, append)
                rc, lines, out = self.faults()
                self.assertEqual(rc, 1, out)
                for w in wanted:
                    self.assertTrue(any(w in l for l in lines), '%r not in:\n%s' % (w, out))

    def test_downward_and_level_edges_pass(self):
        # The same rank, lower ranks, system headers, a header beside its
        # includer, a weak symbol its own layer defines, a declaration above.
        self.write('platform/kernset/probe.cpp', '#include "dvi.h"\n#include "platform.h"\n')
        self.write('windows/radevor/probe.cpp', '#include <wx/window.h>\n#include "edit_shell.h"\n')
        self.write('apps/quillet/probe.cpp', '#include "probe.h"\n')
        self.write('apps/quillet/probe.h', '#include "engine.h"\n')
        self.write('core/dvi/weak.cpp', '__attribute__((weak)) int Hook_Probe;\n')
        self.write('core/dvi/strong.cpp', 'int Hook_Probe = 1;\n')
        self.write('windows/common/probe.cpp', 'extern int Hook_Probe;\nint read() { return Hook_Probe; }\n')
        self.write('core/kernel/CMakeLists.txt', '\n# target_link_libraries(kernel PUBLIC dvi)\n', True)
        rc, lines, out = self.faults()
        self.assertEqual((rc, lines), (0, []), out)

    def test_a_known_fault_is_named_but_passes(self):
        # The page process's switch is listed with its reason; a new weak
        # symbol like it is not.
        self.write('core/kernel/restrict.cpp',
                   'extern "C" const int PS_RestrictedStateOff __attribute__((weak)) = 0;\n')
        self.write('tools/pagerun/pagerun.cpp', 'extern "C" const int PS_RestrictedStateOff = 1;\n')
        rc, out = run_check(self.root)
        self.assertEqual(rc, 0, out)
        self.assertIn('known weak: weak PS_RestrictedStateOff (core/kernel, rank 2)', out)
        self.write('core/kernel/probe.cpp', '__attribute__((weak)) int Probe_Off;\n')
        self.write('tools/pagerun/probe.cpp', 'int Probe_Off = 1;\n')
        rc, lines, out = self.faults()
        self.assertEqual(rc, 1, out)
        self.assertTrue(any('weak Probe_Off (core/kernel, rank 2)' in l for l in lines), out)

if __name__ == '__main__':
    unittest.main(verbosity=2)
