#!/usr/bin/env python3
"""The include checker against a small tree of its own: each rule breaks once and holds once."""

import subprocess
import sys
import tempfile
import tomllib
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
[module."core/store"]
may_use = ["base"]
no_qt = true
"""

# The folders of the rules above and the headers the cases include: the checker refuses a rule
# for a folder the tree does not hold, and reads project headers in <...> only where they are.
TREE = {
    "base/utf8.h": "",
    "core/items/index.h": "",
    "core/net/server.h": "",
    "core/tests/server.h": "",
    "cli/args.h": "",
    "design/theme.h": "",
    "app/model.h": "",
    "testing/temp_dir.h": "",
    "tools/render/render.h": "",
    "core/store/store.h": "",
}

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
    # Every form of include: beside the file, upward by a relative path, in <...>.
    ("core/items/o.cpp", '#include "index.h"', None),
    ("core/store/p.cpp", '#include "../items/index.h"', "internal to core/items"),
    ("core/q.cpp", '#include "../cli/args.h"', "core may not include"),
    ("core/r.cpp", "#include <cli/args.h>", "core may not include"),
    ("core/s.cpp", "#include <string>", None),
    ("core/t.cpp", '#include "generated.moc"', None),
    # An upward include inside the core: a nested module keeps to its own rules.
    ("core/store/u.cpp", '#include "core/net/server.h"', "core/store may not include"),
    ("core/store/v.cpp", "#include <core/net/server.h>", "core/store may not include"),
    ("core/store/w.cpp", '#include "base/utf8.h"', None),
]


def run_checker(root: Path, *paths: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECKER), "--root", str(root), *paths],
                          capture_output=True, text=True)


def write_tree(root: Path, files: dict[str, str], rules: str = RULES) -> None:
    (root / "docs").mkdir(exist_ok=True)
    (root / "docs" / "include_rules.toml").write_text(rules)
    for path, text in {**TREE, **files}.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text + "\n")


class CheckIncludes(unittest.TestCase):
    def run_on(self, path: str, text: str) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), {path: text})
            return run_checker(Path(tmp), path)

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

    def test_the_whole_tree_of_allowed_includes_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), {p: t for p, t, broken in CASES if broken is None})
            result = run_checker(Path(tmp))
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_private_header_leaks_through_a_header_seen_outside_its_folder(self):
        # (the folder's headers, the file outside that includes one, the header and line
        # reported, its words), or None: no leak.
        cases = [
            ({"core/items/items.h": '#include "core/items/index.h"'},
             '#include "core/items/items.h"', ("core/items/items.h:1:", "internal to core/items")),
            # Through another header of the folder, written as a neighbour.
            ({"core/items/items.h": '#include <vector>\n#include "mid.h"',
              "core/items/mid.h": '#include "index.h"'},
             '#include <core/items/items.h>',
             ("core/items/items.h:2:", '"core/items/mid.h" brings in "core/items/index.h"')),
            # Seen only inside the folder: the folder's own business.
            ({"core/items/items.h": '#include "core/items/index.h"',
              "core/items/use.cpp": '#include "core/items/items.h"'},
             None, None),
            # A header of the folder that does not bring the private one in.
            ({"core/items/items.h": '#include "core/items/records.h"',
              "core/items/records.h": ""},
             '#include "core/items/items.h"', None),
        ]
        for folder_files, outside, broken in cases:
            with self.subTest(files=folder_files, outside=outside):
                with tempfile.TemporaryDirectory() as tmp:
                    files = dict(folder_files)
                    if outside is not None:
                        files["cli/main.cpp"] = outside
                    write_tree(Path(tmp), files)
                    result = run_checker(Path(tmp))
                    if broken is None:
                        self.assertEqual(result.returncode, 0, result.stdout)
                    else:
                        self.assertEqual(result.returncode, 1, result.stdout)
                        where, words = broken
                        self.assertIn(where, result.stdout)
                        self.assertIn(words, result.stdout)
                        self.assertIn("included from outside it (cli/main.cpp)", result.stdout)

    def test_a_rule_for_a_folder_the_tree_lacks_is_reported(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), {}, RULES + '[module."core/gone"]\nmay_use = ["base"]\n'
                       '[module.old]\nprivate = { "old/x.h" = "old" }\n')
            result = run_checker(Path(tmp))
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertRegex(result.stdout,
                             r"docs/include_rules.toml:\d+: module core/gone: no such folder")
            self.assertIn("module old: no such folder", result.stdout)
            self.assertIn('private "old/x.h": no such header', result.stdout)

    def test_a_rule_naming_an_unknown_module_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            (root / "docs").mkdir()
            (root / "docs" / "include_rules.toml").write_text(
                '[module.core]\nmay_use = ["nothing"]\n')
            result = run_checker(root)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("unknown module nothing", result.stderr)

    def test_the_cores_inner_layers_of_the_repository_hold(self):
        # The repository's own rules over a tree with one header in each module's folder: an
        # include down the core's layers passes, one upward or into the edge from a domain part
        # fails, naming the rule.
        rules_text = (CHECKER.parent.parent / "docs" / "include_rules.toml").read_text()
        modules = tomllib.loads(rules_text)["module"]
        headers = [f"{name}/x.h" for name in modules]
        headers += [h for rule in modules.values() for h in rule.get("private", {})]
        cases = [
            ("vault_core/sync/a.cpp", '#include "vault_core/lan/x.h"', None),
            ("vault_core/core/b.cpp", '#include "vault_core/ffi/x.h"', None),
            ("vault_core/items/c.cpp", '#include "vault_core/account/x.h"', None),
            ("vault_core/lan/d.cpp", '#include "vault_core/sync/x.h"', "vault_core/lan may not"),
            ("vault_core/items/e.cpp", '#include "vault_core/ffi/x.h"', "vault_core/items may not"),
            ("vault_core/exchange/f.cpp", '#include "vault_core/core/x.h"',
             "vault_core/exchange may not"),
            ("vault_core/sharing/g.cpp", '#include "vault_core/native/x.h"',
             "vault_core/sharing may not"),
            ("vault_core/account/h.cpp", '#include "vault_core/items/x.h"',
             "vault_core/account may not"),
            ("vault_core/native/i.cpp", '#include "vault_core/relay/x.h"',
             "vault_core/native may not"),
            # The socket server and the phone relay stand side by side on what they share.
            ("vault_core/relay/j.cpp", '#include "vault_core/native/x.h"',
             "vault_core/relay may not"),
            ("vault_core/relay/k.cpp", '#include "vault_core/vault_access/x.h"', None),
            ("vault_core/native/l.cpp", '#include "vault_core/vault_access/x.h"', None),
            ("vault_core/vault_access/m.cpp", '#include "vault_core/native/x.h"',
             "vault_core/vault_access may not"),
            ("vault_core/items/n.cpp", '#include "vault_core/vault_access/x.h"',
             "vault_core/items may not"),
        ]
        for path, text, broken in cases:
            with self.subTest(path=path, include=text):
                with tempfile.TemporaryDirectory() as tmp:
                    root = Path(tmp)
                    files = {header: "" for header in headers}
                    files[path] = text
                    write_tree(root, files, rules_text)
                    result = run_checker(root, path)
                    if broken is None:
                        self.assertEqual(result.returncode, 0, result.stdout)
                    else:
                        self.assertEqual(result.returncode, 1, result.stdout)
                        self.assertIn(f"{path}:1:", result.stdout)
                        self.assertIn(broken, result.stdout)


if __name__ == "__main__":
    unittest.main()
