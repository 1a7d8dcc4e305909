#!/usr/bin/env python3
"""The clang-tidy cache against a small tree of its own: findings fail and are never cached, a
clean source is, a clone elsewhere reuses the entry, and an edited comment (a NOLINT) or header
misses; the sources of a unity batch are checked one by one; with a record of the last commit
checked whole, only what changed since is checked."""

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

    def test_each_source_of_a_unity_batch_is_checked_on_its_own(self):
        root = self.tmp / "unity"
        make_tree(root, FINDING)
        (root / "base" / "third.cpp").write_text('#include "base/twice.h"\nint third(int v) { return twice(v) / 3; }\n')
        batch = root / "build" / "base" / "CMakeFiles" / "b.dir" / "Unity" / "unity_b0_cxx.cxx"
        batch.parent.mkdir(parents=True)
        batch.write_text(f'/* generated by CMake */\n\n#include "{root}/base/half.cpp"\n\n#include "{root}/base/third.cpp"\n')
        command = f"/usr/bin/c++ -I{root} -std=c++20 -o unity.o -c {batch}"
        entry = {"directory": str(root / "build"), "command": command, "file": str(batch)}
        (root / "build" / "compile_commands.json").write_text(json.dumps([entry]))
        run = self.run_tool(root)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("tidy: 2 sources", run.stdout)
        self.assertIn("base/half.cpp", run.stdout)
        self.assertIn("1 with findings", run.stdout)
        entries = json.loads((root / "build" / "tidy" / "compile_commands.json").read_text())
        self.assertEqual(sorted(e["file"] for e in entries), [f"{root}/base/half.cpp", f"{root}/base/third.cpp"])

    def test_only_what_changed_since_the_recorded_commit_is_checked(self):
        root = self.tmp / "changed"
        make_tree(root, CLEAN)
        (root / "base" / "other.cpp").write_text("int other(int v) { return v / 2; }\n")
        entries = json.loads((root / "build" / "compile_commands.json").read_text())
        entries.append({"directory": str(root / "build"), "file": f"{root}/base/other.cpp",
                        "command": f"/usr/bin/c++ -I{root} -std=c++20 -o other.o -c {root}/base/other.cpp"})
        (root / "build" / "compile_commands.json").write_text(json.dumps(entries))
        git = lambda *a: subprocess.run(["git", "-C", str(root), *a], check=True, capture_output=True, text=True)
        git("init", "-q")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "empty")
        (root / ".gitignore").write_text("build/\n")
        git("add", "-A")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "tree")
        record = root / "checked-whole"
        env = dict(os.environ, TESSARO_TIDY_CACHE=str(self.cache))

        def changed_run() -> str:
            run = subprocess.run([sys.executable, str(TOOL), "--root", str(root), "-p", str(root / "build"),
                                  "--no-cache", "--changed-since-record", str(record)],
                                 capture_output=True, text=True, env=env)
            return run.stdout + run.stderr

        self.assertIn("is missing: checking every source", changed_run())
        record.write_text("# the last commit checked whole\n" + git("rev-parse", "HEAD").stdout)
        self.assertIn("tidy: 0 sources cover the files changed since", changed_run())
        (root / "base" / "other.cpp").write_text("int other(int v) { return v / 4; }\n")
        out = changed_run()
        self.assertIn("tidy: 1 sources cover", out)
        self.assertIn("1 checked", out)
        # A header is checked through one source that includes it.
        git("checkout", "--", "base/other.cpp")
        (root / "base" / "twice.h").write_text(HEADER + "inline int thrice(int v) { return v * 3; }\n")
        self.assertIn("tidy: 1 sources cover", changed_run())
        record.write_text("0123456789abcdef0123456789abcdef01234567\n")
        self.assertIn("is not in this clone's history: checking every source", changed_run())


if __name__ == "__main__":
    unittest.main()
