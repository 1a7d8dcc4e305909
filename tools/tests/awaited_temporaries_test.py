#!/usr/bin/env python3
"""The awaited-temporaries check against a small tree of its own: what an awaiting expression
builds is listed where it is written (a default argument at its call, a macro where it is used),
what a lambda in it does on its own is not, a copy of a named value only with --all; a clean
source is cached, a source that cannot be parsed fails; with a record of the last commit checked
whole, only the sources changed since are checked."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parent.parent / "awaited_temporaries.py"

HEADER = """#pragma once
#include <coroutine>
#include <string>
struct Task {
    struct promise_type {
        Task get_return_object() { return {}; }
        std::suspend_never initial_suspend() { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
    };
    bool await_ready() { return true; }
    void await_suspend(std::coroutine_handle<>) {}
    void await_resume() {}
};
Task take(std::string text);
struct Channel {
    Task call(std::string method, std::string args = std::string()) const;
};
void log(const std::string& text, Task task);
#define TEXT(s) std::string(s)
"""

RISKY = """#include "base/task.h"
Task built() {
    co_await take(std::string("made"));  // BUILT
}
Task defaulted(std::string method) {
    const Channel channel;
    co_await channel.call(method);  // DEFAULT
}
Task spelled() {
    co_await take(TEXT("macro"));  // MACRO
}
Task nested() {
    log(std::string("outer"), []() -> Task { co_await Task{}; }());  // NESTED
    co_return;
}
Task named(std::string text) {
    co_await take(text);  // COPY
}
"""

CLEAN = """#include "base/task.h"
Task clean(std::string text) {
    const std::string made("made");
    const std::string noArgs;
    const Channel channel;
    co_await take(made);
    co_await channel.call(text, noArgs);
}
"""

BROKEN = '#include "base/missing.h"\nTask broken() { co_await take(std::string()); }\n'


def line_of(source: str, marker: str) -> int:
    return next(i for i, line in enumerate(source.splitlines(), 1) if line.endswith(f"// {marker}"))


class AwaitedTemporaries(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="awaited-test-"))
        (self.root / "base").mkdir()
        (self.root / "build").mkdir()
        (self.root / "base" / "task.h").write_text(HEADER)
        self.env = dict(os.environ, TESSARO_TIDY_CACHE=str(self.root / "cache"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def sources(self, **files: str) -> None:
        entries = []
        for name, text in files.items():
            path = self.root / "base" / f"{name}.cpp"
            path.write_text(text)
            command = f"/usr/bin/c++ -I{self.root} -std=c++20 -o {name}.o -c {path}"
            entries.append({"directory": str(self.root / "build"), "command": command, "file": str(path)})
        (self.root / "build" / "compile_commands.json").write_text(json.dumps(entries))

    def run_tool(self, *extra: str) -> subprocess.CompletedProcess:
        return subprocess.run(
            [sys.executable, str(TOOL), "--root", str(self.root), "-p", str(self.root / "build"), "-j", "2", *extra],
            capture_output=True, text=True, env=self.env,
        )

    def test_what_an_awaiting_expression_builds_is_listed_where_it_is_written(self):
        self.sources(risky=RISKY)
        run = self.run_tool()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        listed = {int(line.split(":")[1]): line for line in run.stdout.splitlines()}
        for marker, what in [("BUILT", "std::string"),
                             ("DEFAULT", "std::string (a default argument)"),
                             ("MACRO", "std::string (from a macro)")]:
            line = line_of(RISKY, marker)
            self.assertIn(line, listed, f"{marker} not listed:\n{run.stdout}")
            self.assertIn(": built: ", listed[line])
            self.assertIn(what, listed[line])
        self.assertNotIn(line_of(RISKY, "NESTED"), listed, "the lambda's own await is not this statement's")
        self.assertNotIn(line_of(RISKY, "COPY"), listed)
        self.assertIn("3 places with a built temporary", run.stderr)
        everything = self.run_tool("--all")
        self.assertIn(f"base/risky.cpp:{line_of(RISKY, 'COPY')}:", everything.stdout)
        self.assertIn("copy: std::string", everything.stdout)
        # Never cached while it has findings.
        self.assertIn("0 clean in the cache, 1 checked", self.run_tool().stderr)

    def test_a_clean_source_is_cached_and_one_that_cannot_be_parsed_fails(self):
        self.sources(clean=CLEAN, broken=BROKEN)
        run = self.run_tool()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("base/broken.cpp: cannot be parsed", run.stdout)
        self.assertIn("'base/missing.h' file not found", run.stdout)

        self.sources(clean=CLEAN)
        run = self.run_tool()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("1 sources (1 clean in the cache, 0 checked", run.stderr)
        # A header's text is part of the key, its comments too.
        (self.root / "base" / "task.h").write_text(HEADER + "// a note\n")
        self.assertIn("0 clean in the cache, 1 checked", self.run_tool().stderr)
        self.assertIn("1 clean in the cache, 0 checked", self.run_tool("--files", "clean").stderr)

    def test_with_a_record_only_the_changed_sources_are_checked(self):
        self.sources(risky=RISKY, clean=CLEAN)
        git = lambda *a: subprocess.run(["git", "-C", str(self.root), *a], check=True, capture_output=True, text=True)
        git("init", "-q")
        (self.root / ".gitignore").write_text("build/\ncache/\n")
        git("add", "-A")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "tree")
        record = self.root / "checked-whole"
        record.write_text(git("rev-parse", "HEAD").stdout)
        # The risky source was checked whole with the commit (so it goes unchecked); the clean
        # one changes.
        (self.root / "base" / "clean.cpp").write_text(CLEAN + "// edited\n")
        run = self.run_tool("--changed-since-record", str(record))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("awaited: 1 sources cover the files changed since", run.stderr)
        (self.root / "base" / "risky.cpp").write_text(RISKY + "// edited\n")
        run = self.run_tool("--changed-since-record", str(record))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("awaited: 2 sources cover", run.stderr)


if __name__ == "__main__":
    unittest.main()
