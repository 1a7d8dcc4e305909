#!/usr/bin/env python3
"""The unity batches (tools/unity_groups.py): which names a source declares for itself, that two
sources sharing one never meet in a batch, what stays out of every batch, and the check that
tells a build folder its batches no longer hold."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import unity_groups  # noqa: E402

TOOL = Path(__file__).resolve().parent.parent / "unity_groups.py"


class NamesOfASource(unittest.TestCase):
    def test_what_a_source_declares_at_namespace_scope(self):
        cases = [
            ("namespace { int helper(int v) { return v; } }", {"helper"}),
            ("namespace a::b { namespace { constexpr int kLimit = 3; } }", {"a::b::kLimit"}),
            ("static QString label(const Item& item) { return item.title; }", {"label"}),
            ("namespace x { const char* const kChannel = \"local.tessaro.window\"; }", {"x::kChannel"}),
            ("namespace { struct Row { int id; }; enum class Kind { a, b }; }", {"Row", "Kind"}),
            ("namespace { using Clock = std::chrono::steady_clock; using ns::helper; }",
             {"Clock", "helper"}),
            ("namespace { template <typename T> T clampTo(T v) { return v; } }", {"clampTo"}),
            ("namespace { const auto pick = [](int v) { return v > 1; }; }", {"pick"}),
            ("namespace { class FixtureTest : public ::testing::Test { void SetUp() override {} }; }",
             {"FixtureTest"}),
            # Definitions of what a header declares, and what only happens in a body, are not its own.
            ("void Panel::paint() { int local = 0; }\nPanel::Panel() : a(1) {}\nPanel::~Panel() = default;",
             set()),
            ("namespace t { TEST(Suite, Case) { int inTest = 1; } }", set()),
            ("Q_DECLARE_METATYPE(Foo)\nnamespace { int after() { return 1; } }", {"after"}),
            # Braces and names in comments and literals are no code.
            ('namespace { // int fake() {\nconst char* kText = "} int ghost() {";\n'
             'const char* kRaw = R"(}{ int raw() )"; /* } */ int real(); }',
             {"kText", "kRaw", "real"}),
            ('extern "C" { int tessaro_entry(int v) { return v; } }', {"tessaro_entry"}),
        ]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertEqual(unity_groups.names_of(text), names)

    def test_sources_whose_macros_would_reach_the_next_one_stay_out(self):
        for text in ("#define CHECK(x) x\nint f();", "#include <X11/Xlib.h>\nint f();",
                     "  #  define QT_NO_KEYWORDS\n"):
            with self.subTest(text=text):
                self.assertIsNone(unity_groups.names_of(text))


class Batches(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="unity-groups-test-"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def source(self, name: str, text: str) -> str:
        path = self.tmp / name
        path.write_text(text)
        return str(path)

    def test_sources_sharing_a_name_never_meet(self):
        a = self.source("a.cpp", "namespace { const int kChannel = 1; }")
        b = self.source("b.cpp", "namespace { const int kChannel = 2; }")
        c = self.source("c.cpp", "namespace { int other() { return 3; } }")
        d = self.source("d.cpp", "namespace { int more() { return 4; } }")
        rows = unity_groups.group([("t", str(self.tmp), s) for s in (a, b, c, d)], size=8)
        batch = {s: b for _, s, b in rows}
        self.assertEqual(batch[a], batch[c])
        self.assertEqual(batch[c], batch[d])
        # b went to a batch of its own: compiled alone.
        self.assertNotIn(b, batch)

    def test_a_declaration_repeated_word_for_word_may_meet_itself(self):
        # Sources that repeat a using-declaration, an alias or a namespace alias share a batch;
        # the same name said otherwise, or defined, still keeps them apart.
        same = "namespace fs = std::filesystem;\nusing Bytes = std::vector<uint8_t>;\nusing ns::wait;\n"
        a = self.source("a.cpp", same + "namespace { int one(); }")
        b = self.source("b.cpp", same + "namespace { int two(); }")
        c = self.source("c.cpp", "using Bytes = std::string;\nnamespace { int three(); }")
        d = self.source("d.cpp", "namespace { int wait(int v) { return v; } }")
        e = self.source("e.cpp", "template <typename T> using Bytes = std::vector<T>;")
        rows = unity_groups.group([("t", str(self.tmp), s) for s in (a, b, c, d, e)], size=8)
        batch = {s: b for _, s, b in rows}
        self.assertEqual(batch[a], batch[b])
        for other in (c, d, e):
            self.assertNotEqual(batch.get(other), batch[a])
        self.assertEqual(unity_groups.declarations_of(same),
                         {"fs": "namespace fs = std :: filesystem", "Bytes": "using Bytes = std :: vector < uint8_t >",
                          "wait": "using ns :: wait"})

    def test_batches_keep_their_size_and_leave_out_lone_and_shared_sources(self):
        sources = [self.source(f"s{i}.cpp", f"namespace {{ int f{i}(); }}") for i in range(5)]
        lone = self.source("lone.cpp", "#define X 1\n")
        shared = self.source("shared.cpp", "int g();")
        manifest = [("t", str(self.tmp), s) for s in sources + [lone, shared]]
        manifest.append(("u", str(self.tmp), shared))  # also in a second target of the folder
        rows = unity_groups.group(manifest, size=2)
        batched = [s for _, s, _ in rows]
        self.assertEqual(sorted(batched), sorted(sources[:4]))  # the fifth would be a batch of one
        for _, s, b in rows:
            self.assertLessEqual(sum(1 for _, _, other in rows if other == b), 2)

    def test_the_check_finds_a_batch_an_edit_broke(self):
        a = self.source("a.cpp", "namespace { int one(); }")
        b = self.source("b.cpp", "namespace { int two(); }")
        manifest = self.tmp / "manifest.txt"
        manifest.write_text(f"t\t{self.tmp}\t{a}\nt\t{self.tmp}\t{b}\n")
        output = self.tmp / "batches.txt"
        subprocess.run([sys.executable, str(TOOL), "--size", "8", str(manifest), str(output)], check=True)
        self.assertEqual(len(output.read_text().splitlines()), 2)
        verify = [sys.executable, str(TOOL), "--verify", str(output)]
        self.assertEqual(subprocess.run(verify).returncode, 0)

        Path(b).write_text("namespace { int two(); int one(); }")
        broken = subprocess.run(verify, capture_output=True, text=True)
        self.assertEqual(broken.returncode, 1)
        self.assertIn("one", broken.stderr)


if __name__ == "__main__":
    unittest.main()
