#!/usr/bin/env python3
"""The clang-tidy cache against a small tree of its own: findings fail and are never cached, a
clean source is, a clone elsewhere reuses the entry, and an edited comment (a NOLINT) or header
misses."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parent.parent / "tidy_cached.py"

HEADER = "#pragma once\ninline int twice(int v) { return v * 2; }\n"
# bugprone-integer-division: an integer division where a floating result is wanted.
FINDING = '#include "base/twice.h"\ndouble half(int v) { return 1.0 * (twice(v) / 4); }\n'
CLEAN = '#include "base/twice.h"\ndouble half(int v) { return twice(v) / 4.0; }\n'


def make_tree(root: Path, source: str) -> None:
    (root / "base").mkdir(parents=True)
    (root / "build").mkdir()
    (root / ".clang-tidy").write_text("Checks: '-*,bugprone-integer-division'\nWarningsAsErrors: '*'\n")
    (root / "base" / "twice.h").write_text(HEADER)
    (root / "base" / "half.cpp").write_text(source)
    command = f"/usr/bin/c++ -I{root} -std=c++20 -o half.o -c {root}/base/half.cpp"
    entry = {"directory": str(root / "build"), "command": command, "file": f"{root}/base/half.cpp"}
    (root / "build" / "compile_commands.json").write_text(json.dumps([entry]))


class TidyCache(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tidy-cache-test-"))
        self.cache = self.tmp / "cache"

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_tool(self, root: Path) -> subprocess.CompletedProcess:
        env = dict(os.environ, TESSARO_TIDY_CACHE=str(self.cache))
        return subprocess.run(
            [sys.executable, str(TOOL), "--root", str(root), "-p", str(root / "build"), "-j", "2"],
            capture_output=True, text=True, env=env,
        )

    def test_findings_fail_and_clean_results_are_reused(self):
        root = self.tmp / "one"
        make_tree(root, FINDING)
        for _ in range(2):  # a finding is checked again each time, never taken from the cache
            run = self.run_tool(root)
            self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
            self.assertIn("bugprone-integer-division", run.stdout)
            self.assertIn("0 clean from the cache, 1 checked, 1 with findings", run.stdout)

        (root / "base" / "half.cpp").write_text(CLEAN)
        run = self.run_tool(root)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("0 clean from the cache, 1 checked, 0 with findings", run.stdout)
        run = self.run_tool(root)
        self.assertIn("1 clean from the cache, 0 checked", run.stdout)

        # The same tree in another folder (a CI clone) finds the entry.
        other = self.tmp / "elsewhere" / "two"
        make_tree(other, CLEAN)
        run = self.run_tool(other)
        self.assertIn("1 clean from the cache, 0 checked", run.stdout)

        # What the preprocessor drops still counts: a comment in an included header, and a
        # suppression taken away from the source.
        (other / "base" / "twice.h").write_text(HEADER + "// a note\n")
        self.assertIn("0 clean from the cache, 1 checked", self.run_tool(other).stdout)
        suppressed = FINDING.replace("4); }", "4); }  // NOLINT(bugprone-integer-division): test")
        (other / "base" / "half.cpp").write_text(suppressed)
        self.assertEqual(self.run_tool(other).returncode, 0)
        self.assertIn("1 clean from the cache", self.run_tool(other).stdout)
        (other / "base" / "half.cpp").write_text(FINDING)
        self.assertEqual(self.run_tool(other).returncode, 1)

    def test_a_budget_leaves_the_rest_for_the_next_run(self):
        root = self.tmp / "one"
        make_tree(root, CLEAN)
        env = dict(os.environ, TESSARO_TIDY_CACHE=str(self.cache))
        args = [sys.executable, str(TOOL), "--root", str(root), "-p", str(root / "build")]
        run = subprocess.run(args + ["--budget", "0.000001"], capture_output=True, text=True, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("1 left for the next run", run.stdout)
        self.assertIn("base/half.cpp", run.stdout)
        run = subprocess.run(args, capture_output=True, text=True, env=env)
        self.assertIn("0 clean from the cache, 1 checked", run.stdout)


if __name__ == "__main__":
    unittest.main()
