#!/usr/bin/env python3
"""tools/hook_sources.py on a tree of its own: a source is changed by the test hooks when it names
them or reaches a header that does through any chain of includes (by the root or its own folder,
in quotes or brackets, through a cycle too); system headers and other files do not count."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parent.parent / "hook_sources.py"

TREE = {
    "core/hooks.h": "#pragma once\n#ifdef TESSARO_TEST_HOOKS\nvoid door();\n#endif\n",
    "core/options.h": '#pragma once\n#include "core/hooks.h"\nstruct Options {};\n',
    "core/plain.h": "#pragma once\n#include <vector>\nstruct Plain {};\n",
    "core/cycle_a.h": '#pragma once\n#include "core/cycle_b.h"\n',
    "core/cycle_b.h": '#pragma once\n#include "core/cycle_a.h"\n#include "core/hooks.h"\n',
    "ui/local.h": '#pragma once\n#include "../core/options.h"\n',
    # The sources.
    "core/uses_options.cpp": '#include "core/options.h"\n',
    "core/brackets.cpp": "#include <core/options.h>\n",
    "core/plain.cpp": '#include "core/plain.h"\n#include <string>\n',
    "core/names_them.cpp": "#ifdef TESSARO_TEST_HOOKS\nint x;\n#endif\n",
    "core/through_cycle.cpp": '#include "core/cycle_a.h"\n',
    "ui/relative.cpp": '#include "local.h"\n',
    "ui/missing.cpp": '#include "nowhere.h"\n',
}
HOOKED = {"core/uses_options.cpp", "core/brackets.cpp", "core/names_them.cpp", "core/through_cycle.cpp",
          "ui/relative.cpp"}


class HookSources(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="hook-sources-test-"))
        for name, text in TREE.items():
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text(text)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_sources_the_hooks_change(self):
        sources = sorted(str(self.root / n) for n in TREE if n.endswith(".cpp"))
        listed = self.root / "sources.txt"
        listed.write_text("\n".join(sources) + "\n")
        out = self.root / "hooked.txt"
        subprocess.run([sys.executable, str(TOOL), str(self.root), str(listed), str(out)], check=True)
        found = {str(Path(line).relative_to(self.root)) for line in out.read_text().splitlines()}
        self.assertEqual(found, HOOKED)


if __name__ == "__main__":
    unittest.main()
