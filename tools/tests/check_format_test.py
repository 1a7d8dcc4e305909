#!/usr/bin/env python3
"""tools/check_format.sh on a small tree of its own: it reads the C++ sources and nothing else, so
a desktop entry (whose `Key=Value;` lines clang-format would mangle) is never touched."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parent.parent / "check_format.sh"
STYLE = (Path(__file__).resolve().parent.parent.parent / ".clang-format").read_text()
UNFORMATTED = "int  twice( int v ){return v*2;}\n"
ENTRY = "[Desktop Entry]\nName=Tessaro\nMimeType=x-scheme-handler/tessaro;\nCategories=Utility;Security;\n"


class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.tree = Path(tempfile.mkdtemp(prefix="check-format-test-"))
        (self.tree / ".clang-format").write_text(STYLE)
        (self.tree / "base").mkdir()
        (self.tree / "base" / "twice.cpp").write_text(UNFORMATTED)
        (self.tree / "base" / "twice.h").write_text("#pragma once\nint twice(int v);\n")
        (self.tree / "host").mkdir()
        (self.tree / "host" / "tessaro-desktop.desktop").write_text(ENTRY)
        (self.tree / "host" / "notes.json").write_text('{"a":1}\n')
        (self.tree / "third_party").mkdir()
        (self.tree / "third_party" / "vendored.cpp").write_text(UNFORMATTED)
        subprocess.run(["git", "init", "-q"], cwd=self.tree, check=True)

    def tearDown(self):
        shutil.rmtree(self.tree, ignore_errors=True)

    def run_tool(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([str(TOOL), "--root", str(self.tree), *args], capture_output=True, text=True)

    def test_only_cpp_sources_are_checked_and_rewritten(self):
        check = self.run_tool()
        self.assertNotEqual(check.returncode, 0)
        self.assertIn("base/twice.cpp", check.stderr)
        self.assertNotIn("desktop", check.stderr + check.stdout)

        fix = self.run_tool("--fix")
        self.assertEqual(fix.returncode, 0, fix.stderr)
        self.assertEqual((self.tree / "base" / "twice.cpp").read_text(), "int twice(int v) {\n    return v * 2;\n}\n")
        self.assertEqual((self.tree / "host" / "tessaro-desktop.desktop").read_text(), ENTRY)
        self.assertEqual((self.tree / "host" / "notes.json").read_text(), '{"a":1}\n')
        self.assertEqual((self.tree / "third_party" / "vendored.cpp").read_text(), UNFORMATTED)
        clean = self.run_tool()
        self.assertEqual(clean.returncode, 0, clean.stderr)
        self.assertIn("check_format: 2 files", clean.stdout)


if __name__ == "__main__":
    unittest.main()
