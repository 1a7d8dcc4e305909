#!/usr/bin/env python3
"""The include checker against a small tree of its own: each rule breaks once and holds once."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parent.parent / "check_includes.py"

RULES = """
[module.base]
no_qt = true
[module.core]
may_use = ["base"]
no_qt = true
tests_may_use = ["testing"]
private = { "core/items/index.h" = "core/items" }
[module.cli]
may_use = ["base", "core"]
no_qt = true
[module.design]
may_use = ["base"]
[module.app]
may_use = ["base", "design"]
no_widgets = true
[module.testing]
may_use = ["base", "core"]
[module."tools/render"]
may_use = ["app"]
tests_may_use = ["testing"]
test_only = true
"""

# (file, its text, the broken rule's words or None when the include is allowed)
CASES = [
    ("core/a.cpp", '#include "base/utf8.h"', None),
    ("core/b.cpp", '#include "cli/args.h"', "core may not include"),
    ("core/c.cpp", "#include <QString>", "uses no Qt"),
    ("core/items/d.cpp", '#include "core/items/index.h"', None),
    ("core/store/e.cpp", '#include "core/items/index.h"', "internal to core/items"),
    ("core/tests/f_test.cpp", '#include "testing/temp_dir.h"', None),
    ("core/g.cpp", '#include "testing/temp_dir.h"', "shipped code may not use it"),
    ("cli/tests/h_test.cpp", '#include "core/tests/server.h"', "test support private to core"),
    ("design/i.cpp", '#include "app/model.h"', "design may not include"),
    ("app/j.cpp", "#include <QPushButton>", "no Qt Widgets"),
    ("app/k.cpp", "#include <QString>", None),
    ("nowhere/l.cpp", '#include "base/utf8.h"', "belongs to no module"),
    # A test-only tool is test code throughout, wherever its files sit.
    ("tools/render/m.cpp", '#include "testing/temp_dir.h"', None),
    ("tools/render/n.cpp", '#include "cli/args.h"', "tools/render may not include"),
]


class CheckIncludes(unittest.TestCase):
    def run_on(self, path: str, text: str) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            (root / "docs").mkdir()
            (root / "docs" / "include_rules.toml").write_text(RULES)
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text + "\n")
            return subprocess.run([sys.executable, str(CHECKER), "--root", str(root), path],
                                  capture_output=True, text=True)

    def test_each_rule(self):
        for path, text, broken in CASES:
            with self.subTest(path=path, include=text):
                result = self.run_on(path, text)
                if broken is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{path}:1:", result.stdout)
                    self.assertIn(broken, result.stdout)

    def test_a_rule_naming_an_unknown_module_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            (root / "docs").mkdir()
            (root / "docs" / "include_rules.toml").write_text(
                '[module.core]\nmay_use = ["nothing"]\n')
            result = subprocess.run([sys.executable, str(CHECKER), "--root", str(root)],
                                    capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("unknown module nothing", result.stderr)


if __name__ == "__main__":
    unittest.main()
