#!/usr/bin/env python3
"""Checks every #include of the tree against the layering rules in docs/include_rules.toml.

A file belongs to the module with the longest matching path. An include is allowed when it
names a file of the same module or of a module nested inside it, a module the including
module may use (code and tests: `may_use`; tests only: also `tests_may_use`), or one of the
headers listed in `may_include`. Beyond that, wherever the include comes from:
  - a header under some `X/tests/` folder is test support private to the module holding X;
  - a header named in a module's `private` table is seen only from the folder named there;
  - headers of `testing/` folders are test support: code that ships never includes them;
  - `no_qt` modules include no Qt header, `no_widgets` modules no Qt Widgets header.
Every form of include is read: "x.h" is looked for beside the including file first, as the
compiler does, then from the root; <a/b.h> is a project header when the tree holds it; a quoted
name found nowhere (a generated .moc file) is skipped. A private header is followed through the
headers that include it: a header of its folder that brings it in (itself or through others)
may not be included from outside that folder.
No network, no build needed: it reads the sources and the rules file. Exit status 1 on any
broken rule, with one line per include (file:line: why).
"""

from __future__ import annotations

import argparse
import os
import re
import subprocess
import sys
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".mm", ".c"}
SKIPPED_DIRS = {".git", "build", "node_modules", "third_party"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Qt's own headers: the class headers (<QString>), the module folders (<QtCore/qstring.h>)
# and the coroutine library built on Qt.
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|qcoro/.*|QCoro\w*)$")
QT_WIDGETS_FALLBACK = {
    "QApplication", "QWidget", "QAbstractButton", "QAbstractScrollArea", "QBoxLayout",
    "QDialog", "QFrame", "QGridLayout", "QHBoxLayout", "QLabel", "QLayout", "QLineEdit",
    "QMainWindow", "QMenu", "QPushButton", "QScrollArea", "QScrollBar", "QStackedLayout",
    "QStackedWidget", "QStyle", "QStyleOption", "QTextEdit", "QPlainTextEdit", "QToolTip",
    "QVBoxLayout", "QAbstractItemView", "QListView", "QGraphicsEffect", "QSystemTrayIcon",
}


def qt_widgets_headers() -> set[str]:
    """The class headers of Qt Widgets, from the installed Qt when there is one."""
    for base in ("/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6",
                 "/usr/include/qt6"):
        folder = Path(base) / "QtWidgets"
        if folder.is_dir():
            return {p.name for p in folder.iterdir() if p.name.startswith("Q")}
    return set(QT_WIDGETS_FALLBACK)


@dataclass
class Module:
    name: str
    may_use: list[str] = field(default_factory=list)
    tests_may_use: list[str] = field(default_factory=list)
    may_include: list[str] = field(default_factory=list)
    private: dict[str, str] = field(default_factory=dict)
    no_qt: bool = False
    no_widgets: bool = False
    test_only: bool = False


@dataclass
class Violation:
    path: str
    line: int
    message: str

    def __str__(self) -> str:
        return f"{self.path}:{self.line}: {self.message}"


def under(path: str, prefix: str) -> bool:
    return path == prefix or path.startswith(prefix.rstrip("/") + "/")


def is_test_code(path: str) -> bool:
    """Tests, test support and benchmarks: never part of what ships."""
    parts = path.split("/")
    return parts[0] in ("testing", "bench") or any(
        p in ("tests", "testing", "bench") for p in parts[:-1])


class Rules:
    def __init__(self, text: str):
        data = tomllib.loads(text)
        self.modules: dict[str, Module] = {}
        for name, spec in data.get("module", {}).items():
            unknown = set(spec) - {"may_use", "tests_may_use", "may_include", "private",
                                   "no_qt", "no_widgets", "test_only", "about"}
            if unknown:
                raise ValueError(f"module {name}: unknown keys {sorted(unknown)}")
            self.modules[name] = Module(
                name=name,
                may_use=list(spec.get("may_use", [])),
                tests_may_use=list(spec.get("tests_may_use", [])),
                may_include=list(spec.get("may_include", [])),
                private=dict(spec.get("private", {})),
                no_qt=bool(spec.get("no_qt", False)),
                no_widgets=bool(spec.get("no_widgets", False)),
                test_only=bool(spec.get("test_only", False)),
            )
        for module in self.modules.values():
            for used in module.may_use + module.tests_may_use:
                if self.module_of(used) is None:
                    raise ValueError(f"module {module.name}: uses unknown module {used}")
        self.ignored = [p for p in data.get("ignore", {}).get("paths", [])]
        self.private: dict[str, str] = {}
        for module in self.modules.values():
            self.private.update(module.private)

    def module_of(self, path: str) -> Module | None:
        best = None
        for name, module in self.modules.items():
            if under(path, name) and (best is None or len(name) > len(best.name)):
                best = module
        return best


class Tree:
    """The tree's files and the one rule by which an include names one of them."""

    def __init__(self, root: Path, names: list[str]):
        self.root = root
        self.names = set(names)

    def holds(self, name: str) -> bool:
        return name in self.names or (Path(name).suffix in SOURCE_SUFFIXES
                                      and (self.root / name).is_file())

    def resolve(self, includer: str, quote: str, target: str) -> str | None:
        """The file of the tree an include names (a path from the root), or None: a system
        header, or a quoted name found nowhere (generated into the build tree)."""
        if quote == '"':
            beside = os.path.normpath(os.path.join(os.path.dirname(includer), target))
            if not beside.startswith("..") and self.holds(beside):
                return beside
            if "/" in target:
                return os.path.normpath(target)  # the project's headers are named from the root
            return target if self.holds(target) else None
        return os.path.normpath(target) if self.holds(target) else None


def includes_of(text: str) -> list[tuple[int, str, str]]:
    """(line, quote, target) of every #include."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            found.append((number, match.group(1), match.group(2)))
    return found


def check_file(rules: Rules, tree: Tree, path: str, text: str,
               widgets: set[str]) -> list[Violation]:
    module = rules.module_of(path)
    if module is None:
        return [Violation(path, 1, "belongs to no module: give its folder a rule in "
                                   "docs/include_rules.toml")]
    test_code = module.test_only or is_test_code(path)
    found = []
    for number, quote, target in includes_of(text):
        resolved = tree.resolve(path, quote, target)
        if resolved is not None:
            found.extend(check_quoted(rules, module, path, test_code, number, resolved))
        elif quote == "<":
            if module.no_qt and QT_HEADER.match(target):
                found.append(Violation(path, number, f"{module.name} uses no Qt: <{target}>"))
            elif module.no_widgets and target.split("/")[-1] in widgets:
                found.append(Violation(path, number,
                                       f"{module.name} uses no Qt Widgets: <{target}>"))
    return found


def private_leaks(rules: Rules, tree: Tree, graph: dict[str, list[tuple[int, str]]],
                  checked: set[str]) -> list[Violation]:
    """A header of a private header's folder that brings that header in (directly or through
    other headers of the folder) and is itself included from outside the folder."""
    includers: dict[str, list[str]] = {}
    for name, edges in graph.items():
        for _, target in edges:
            includers.setdefault(target, []).append(name)
    found = []
    for private, folder in sorted(rules.private.items()):
        carriers = {private}
        grew = True
        while grew:
            grew = False
            for name, edges in graph.items():
                if name in carriers or Path(name).suffix not in {".h", ".hpp"} \
                        or not under(name, folder):
                    continue
                if any(target in carriers for _, target in edges):
                    carriers.add(name)
                    grew = True
        for header in sorted(carriers - {private}):
            if header not in checked:
                continue
            outside = sorted(f for f in includers.get(header, []) if not under(f, folder))
            if not outside:
                continue
            seen = outside[0] + (f", and {len(outside) - 1} more" if len(outside) > 1 else "")
            for number, target in graph[header]:
                if target not in carriers:
                    continue
                what = (f'"{private}" is internal to {folder}/' if target == private else
                        f'"{target}" brings in "{private}", internal to {folder}/')
                found.append(Violation(header, number,
                                       f"{what}, and this header is included from outside "
                                       f"it ({seen})"))
    return found


def check_quoted(rules: Rules, module: Module, path: str, test_code: bool, number: int,
                 target: str) -> list[Violation]:
    parts = target.split("/")
    # X/tests/...: test support of the module that holds X, for that module alone.
    if "tests" in parts[:-1]:
        owner = rules.module_of("/".join(parts[: parts.index("tests")]))
        if owner is not None and not under(module.name, owner.name):
            return [Violation(path, number,
                              f'"{target}" is test support private to {owner.name}; '
                              "shared helpers go to testing/")]
    if target in rules.private and not under(path, rules.private[target]):
        return [Violation(path, number, f'"{target}" is internal to {rules.private[target]}/')]
    if not test_code and "testing" in parts[:-1]:
        return [Violation(path, number, f'"{target}" is test support; shipped code may not use it')]
    if target in module.may_include:
        return []
    used = rules.module_of(target)
    if used is None:
        return [Violation(path, number, f'"{target}" belongs to no module')]
    if under(used.name, module.name):
        return []  # itself or a part nested inside it
    allowed = module.may_use + (module.tests_may_use if test_code else [])
    if any(under(used.name, a) or under(target, a) for a in allowed):
        return []
    side = "its tests" if test_code else "it"
    return [Violation(path, number,
                      f'{module.name} may not include "{target}" ({used.name} is not among '
                      f"the modules {side} may use)")]


def stale_rules(rules: Rules, root: Path, rules_file: Path) -> list[Violation]:
    """A rule for a folder or a private header the tree does not hold: a module that moved
    or went, whose rule would pass anything put there later."""
    shown = os.path.relpath(rules_file, root) if rules_file.is_relative_to(root) else str(rules_file)
    lines = rules_file.read_text().splitlines()

    def line_of(words: str) -> int:
        return next((i for i, line in enumerate(lines, 1) if words in line), 1)

    found = []
    for name in rules.modules:
        if not (root / name).exists():
            at = line_of(f'[module."{name}"]') if "/" in name else line_of(f"[module.{name}]")
            found.append(Violation(shown, at, f"module {name}: no such folder in the tree"))
    for header in rules.private:
        if not (root / header).is_file():
            found.append(Violation(shown, line_of(f'"{header}"'),
                                   f'private "{header}": no such header in the tree'))
    return found


def source_files(root: Path) -> list[str]:
    try:
        out = subprocess.run(
            ["git", "-C", str(root), "ls-files", "-co", "--exclude-standard"],
            check=True, capture_output=True, text=True).stdout
        names = out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        names = []
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d not in SKIPPED_DIRS
                           and not d.startswith("build")]
            rel = os.path.relpath(dirpath, root)
            names.extend(os.path.normpath(os.path.join(rel, f)) for f in filenames)
    return sorted(n for n in names if Path(n).suffix in SOURCE_SUFFIXES
                  and n.split("/")[0] not in SKIPPED_DIRS and (root / n).is_file())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--rules", type=Path)
    parser.add_argument("files", nargs="*", help="only these (paths relative to the root)")
    args = parser.parse_args()
    root = args.root.resolve()
    rules_file = args.rules or root / "docs" / "include_rules.toml"
    rules = Rules(rules_file.read_text())
    widgets = qt_widgets_headers()
    every = [n for n in source_files(root) if not any(under(n, p) for p in rules.ignored)]
    files = [n for n in (args.files or every) if not any(under(n, p) for p in rules.ignored)]
    tree = Tree(root, every + files)
    texts = {name: (root / name).read_text(errors="replace") for name in set(every + files)}
    violations = stale_rules(rules, root, rules_file.resolve())
    for name in files:
        violations.extend(check_file(rules, tree, name, texts[name], widgets))
    graph = {}
    for name, text in texts.items():
        edges = [(number, tree.resolve(name, quote, target))
                 for number, quote, target in includes_of(text)]
        graph[name] = [(number, target) for number, target in edges if target is not None]
    violations.extend(private_leaks(rules, tree, graph, set(files)))
    for v in violations:
        print(v)
    print(f"check_includes: {len(files)} files, {len(violations)} broken rules",
          file=sys.stderr if not violations else sys.stdout)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
