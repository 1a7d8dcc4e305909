#!/usr/bin/env python3
"""Lists the temporaries that live across a co_await: candidates for g++ 12's double destruction.

g++ 12 keeps the temporaries of a full-expression that holds a co_await in the coroutine's frame
and, in some shapes, destroys one of them a second time after the coroutine resumes (it
corrupted the heap in the Secret Service client). The safe form binds each such value to a
named local before the statement that awaits.

For every source of the build that holds a co_await (or includes a project header that does),
clang-query finds each full-expression that holds a co_await and each temporary in it that
needs destroying (a class value with a destructor, a braced list's array, a lambda). Printed
per temporary, grouped by file:
  built   a value made in the expression: a call's result, a conversion (a literal passed as a
          QString or std::string), a braced list, a lambda, a concatenation. These are the
          risky shape and are to be named first.
  copy    the copy (or move) of a named value into a by-value parameter: the shape of the fix
          itself, listed with --all only.
The awaited object (the Task or awaiter the co_await operates on) is not listed.

    python3 tools/awaited_temporaries.py -p build/debug [--files REGEX] [--all] [-j N]

Needs a configured build (compile_commands.json) with its generated headers. Exit status 1
when a "built" temporary is found.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import re
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LOC = re.compile(r"<(?P<file>[^:<>]+):(?P<line>\d+):(?P<col>\d+)")
HEADER = re.compile(r"^(?P<kind>\w+) 0x[0-9a-f]+ (?P<range><[^>]*>) '(?P<type>[^']*)'")
BINDING = re.compile(r'^Binding for "(?P<name>\w+)":$')
SKIP_ARGS = {"-c", "-o"}

# Each co_await with the nearest full-expression around it, and each temporary with its own.
AWAITS = ('match coawaitExpr(isExpansionInFileMatching("{root}/"), '
          'hasAncestor(exprWithCleanups().bind("full"))).bind("await")')
TEMPORARIES = ('match expr(isExpansionInFileMatching("{root}/"), '
               'anyOf(cxxBindTemporaryExpr(), cxxStdInitializerListExpr(), lambdaExpr()), '
               'hasAncestor(exprWithCleanups(hasDescendant(coawaitExpr())).bind("full"))).bind("tmp")')


@dataclass(frozen=True)
class Temporary:
    file: str
    line: int
    col: int
    kind: str
    type: str
    text: str
    shape: str


def range_of(text: str) -> tuple[tuple[int, int], tuple[int, int]] | None:
    """The (line, col) ends of a dump's range: <file:L:C, col:C2> or <file:L:C, line:L2:C2>."""
    m = re.match(r"<[^:<>]+:(\d+):(\d+)(?:, (?:(?:[^:<>]+:)?line:)?(?:(\d+):)?(?:col:)?(\d+))?>", text)
    if not m:
        return None
    start = (int(m[1]), int(m[2]))
    if m[4] is None:
        return start, start
    return start, (int(m[3]) if m[3] else start[0], int(m[4]))


def first_loc(text: str) -> tuple[str, int, int] | None:
    m = LOC.search(text)
    return (m["file"], int(m["line"]), int(m["col"])) if m else None


def parse_bindings(output: str) -> list[dict[str, tuple[str, str, str, list[str]]]]:
    """Each match: binding name -> (kind, range, type, the dump's next lines)."""
    matches: list[dict[str, tuple[str, str, str, list[str]]]] = []
    lines = output.splitlines()
    current: dict[str, tuple[str, str, str, list[str]]] = {}
    for i, line in enumerate(lines):
        if line.startswith("Match #"):
            if current:
                matches.append(current)
            current = {}
            continue
        b = BINDING.match(line)
        if b and i + 1 < len(lines):
            h = HEADER.match(lines[i + 1])
            if h:
                current[b["name"]] = (h["kind"], h["range"], h["type"], lines[i + 2:i + 8])
    if current:
        matches.append(current)
    return matches


_sources: dict[str, list[str]] = {}


def source_line(file: str, line: int) -> str:
    if file not in _sources:
        try:
            _sources[file] = Path(file).read_text(errors="replace").splitlines()
        except OSError:
            _sources[file] = []
    lines = _sources[file]
    return lines[line - 1] if 0 < line <= len(lines) else ""


def text_at(file: str, line: int, col: int, length: int = 60) -> str:
    return source_line(file, line)[col - 1:col - 1 + length]


NAMED = re.compile(r"^(std::move\()?[A-Za-z_][\w.>-]*(\(\))?\)?(?![\w(\[])")
IMPLICIT_TYPE = re.compile(r"FinalSuspend|InitialSuspend|suspend_always|suspend_never")
AWAITED_TYPE = re.compile(r"Task<|[Aa]waiter|[Aa]waitable|Task'|SignalWait|DBusWait")


def shape_of(kind: str, type_: str, dump: list[str], text: str) -> str:
    if kind in ("CXXStdInitializerListExpr", "LambdaExpr"):
        return "built"
    child = dump[0] if dump else ""
    copying = "CXXConstructExpr" in child and re.search(r"'void \((const )?[^()]+ &&?\)", child)
    if copying and NAMED.match(text.strip()):
        return "copy"
    return "built"


def run_unit(entry: dict, root: str) -> list[Temporary]:
    args = entry.get("arguments") or entry["command"].split()
    flags = [a for i, a in enumerate(args[1:]) if a not in SKIP_ARGS and args[i] not in SKIP_ARGS
             and not a.endswith(entry["file"])]
    cmd = ["clang-query", entry["file"], "-c", "set output dump",
           "-c", AWAITS.format(root=re.escape(root)), "-c", TEMPORARIES.format(root=re.escape(root)),
           "--", *flags, "-Wno-unknown-warning-option"]
    out = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True).stdout
    matches = parse_bindings(out)
    awaited_full: dict[tuple, list[tuple[str, int, int]]] = {}
    for m in matches:
        if "await" in m and "full" in m:
            full = first_loc(m["full"][1])
            aw = first_loc(m["await"][1])
            if full and aw:
                awaited_full.setdefault(full, []).append(aw)
    found: list[Temporary] = []
    for m in matches:
        if "tmp" not in m or "full" not in m:
            continue
        full = first_loc(m["full"][1])
        if full not in awaited_full:
            continue  # the nearest full-expression of this temporary awaits nothing itself
        kind, rng, type_, dump = m["tmp"]
        loc = first_loc(rng)
        if not loc:
            continue
        if not loc[0].startswith(root + "/"):
            # Spelled in a macro (QStringLiteral) or a default argument of a library's function:
            # listed at the start of the statement that awaits.
            loc = full
            type_ += " (from a macro or a default argument)"
        file, line, col = loc
        text = text_at(file, line, col)
        # A value made from what the co_await gives back is made after the coroutine resumed.
        span = range_of(rng)
        if span and any(af == file and span[0] <= (al, ac) <= span[1]
                        for (af, al, ac) in awaited_full[full]):
            continue
        # The awaited object itself: it starts where a co_await's operand starts.
        operand_starts = set()
        for (af, al, ac) in awaited_full[full]:
            rest = source_line(af, al)[ac - 1:]
            lead = len(rest) - len(rest[len("co_await"):].lstrip()) if rest.startswith("co_await") else 0
            operand_starts.add((af, al, ac + lead))
        if (file, line, col) in operand_starts and AWAITED_TYPE.search(type_):
            continue
        # What a co_await itself makes (its result, the coroutine's implicit suspensions).
        if (file, line, col) in set(awaited_full[full]) or IMPLICIT_TYPE.search(type_):
            continue
        found.append(Temporary(file, line, col, kind, type_, text, shape_of(kind, type_, dump, text)))
    return found


# The statements that await, and among them those whose text can make a temporary at all: a
# call, a literal, a braced list, a lambda, an operator. A statement without any (`co_await
# f(a, b)`) can still convert a named value to a parameter's type; --everything checks those too.
AWAIT_STATEMENT = re.compile(r"[^;{}]*co_await\b[^;]*;")
SUSPECT = re.compile(r"co_await\s*[\w:.>\-]+\s*\((?:[^;]*[(\"{\[+?]|[^;]*\btr\b)|co_await[^;]*\)\s*[.>\-]+\w+\(|"
                     r"[\"+][^;]*co_await|co_await[^;]*\)[^;]*[+?]")


def awaiting_statements(text: str) -> list[str]:
    text = re.sub(r"//[^\n]*", "", text)
    return [m.group(0) for m in AWAIT_STATEMENT.finditer(text)]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-p", dest="build", default="build/debug")
    ap.add_argument("--files", default="", help="only sources whose path matches this regex")
    ap.add_argument("--all", action="store_true", help="list copies of named values too")
    ap.add_argument("--everything", action="store_true",
                    help="every source with a co_await, not only those whose text looks suspect")
    ap.add_argument("-j", type=int, default=2)
    a = ap.parse_args()
    root = str(ROOT)
    entries = json.loads((Path(a.build) / "compile_commands.json").read_text())
    await_headers = [p for p in subprocess.run(["git", "grep", "-l", "co_await", "--", "*.h"], cwd=root,
                                               capture_output=True, text=True).stdout.split()]
    header_names = [re.escape(p) for p in await_headers]
    includes = re.compile(r'#\s*include\s*"(' + "|".join(header_names) + r')"') if header_names else None
    chosen, seen = [], set()
    for e in entries:
        f = e["file"]
        if f in seen or not f.startswith(root + "/") or "/build/" in f[len(root):]:
            continue
        if a.files and not re.search(a.files, f):
            continue
        text = Path(f).read_text(errors="replace")
        if a.everything:
            wanted = "co_await" in text or bool(includes and includes.search(text))
        else:
            wanted = any(SUSPECT.search(stmt) for stmt in awaiting_statements(text))
        if wanted:
            chosen.append(e)
            seen.add(f)
    printed: set[Temporary] = set()
    built = 0
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for found in pool.map(lambda e: run_unit(e, root), chosen):
            for t in sorted(set(found) - printed, key=lambda t: (t.file, t.line, t.col)):
                printed.add(t)
                if t.shape == "copy" and not a.all:
                    continue
                built += t.shape == "built"
                rel = t.file[len(root) + 1:]
                line = source_line(t.file, t.line).strip()
                print(f"{rel}:{t.line}:{t.col}: {t.shape}: {t.type}: {line}", flush=True)
    print(f"{len(chosen)} sources, {built} built temporaries across a co_await", file=sys.stderr)
    return 1 if built else 0


if __name__ == "__main__":
    sys.exit(main())
