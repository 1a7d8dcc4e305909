#!/usr/bin/env python3
"""Lists the temporaries that live across a co_await: candidates for g++ 12's double destruction.

g++ 12 keeps the temporaries of a full-expression that holds a co_await in the coroutine's frame
and, in some shapes, destroys one of them a second time after the coroutine resumes (it
corrupted the heap in the Secret Service client). The safe form binds each such value to a
named local before the statement that awaits.

clang-query finds each full-expression that holds a co_await and each temporary in it that
needs destroying (a class value with a destructor, a braced list's array, a lambda). Printed
once per place, by source:
  built   a value made in the expression: a call's result, a conversion (a literal passed as a
          QString or std::string), a braced list, a lambda, a concatenation. These are the
          risky shape and are to be named first.
  copy    the copy (or move) of a named value into a by-value parameter: the shape of the fix
          itself, listed with --all only.
The awaited object (the Task or awaiter the co_await operates on) is not listed, nor what is
made inside a lambda's body (that runs as a function of its own). A default argument's
temporary is listed at the call that takes it (pass a named value there), a macro's
(QStringLiteral) where the macro is used.

    python3 tools/awaited_temporaries.py -p build/debug [--files REGEX] [--all] [-j N] [--no-cache]

Checked: every source whose text holds a co_await, and for each project header that holds one,
a source that reads it. Needs a configured build (compile_commands.json) with its generated
headers. Exit status 1 when a "built" temporary is found or a source cannot be parsed.

A source found clean is remembered in the clang-tidy result cache (tools/tidy_cached.py, whose
keys are used: every file the source reads, its flags, clang-query's version and this script's
text), so a run checks only what changed since a clean run.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tidy_cached  # noqa: E402  (its keys and its cache)

ROOT = Path(__file__).resolve().parent.parent
LOC = re.compile(r"<(?P<file>[^:<>]+):(?P<line>\d+):(?P<col>\d+)")
HEADER = re.compile(r"^(?P<kind>\w+) (?P<node>0x[0-9a-f]+) (?P<range><<invalid sloc>>|<[^>]*>) '(?P<type>[^']*)'")
BINDING = re.compile(r'^Binding for "(?P<name>\w+)":$')
NOTE = re.compile(r'^(?P<file>[^:\s]+):(?P<line>\d+):(?P<col>\d+): note: "(?P<name>\w+)" binds here$')

# A node inside a function (a lambda's body) that the full-expression only creates: it runs
# when that function is called, apart from the full-expression's await.
OWN = 'unless(hasAncestor(functionDecl(hasAncestor(exprWithCleanups(equalsBoundNode("full"))))))'
MADE = "anyOf(cxxBindTemporaryExpr(), cxxStdInitializerListExpr(), lambdaExpr())"
# Each co_await with the nearest full-expression around it, and each temporary with its own. A
# default argument's expression is one node for all calls: it is found from each call instead.
AWAITS = ('match coawaitExpr(isExpansionInFileMatching("{root}/"), '
          'hasAncestor(exprWithCleanups().bind("full")), ' + OWN + ').bind("await")')
TEMPORARIES = ('match expr(isExpansionInFileMatching("{root}/"), ' + MADE + ', '
               'unless(hasAncestor(parmVarDecl())), '
               'hasAncestor(exprWithCleanups(hasDescendant(coawaitExpr())).bind("full")), ' + OWN +
               ').bind("tmp")')
DEFAULT_ARGS = ('match cxxDefaultArgExpr(hasDescendant(expr(' + MADE + ').bind("tmp")), '
                'hasAncestor(expr(anyOf(callExpr(), cxxConstructExpr())).bind("call")), '
                'hasAncestor(exprWithCleanups(isExpansionInFileMatching("{root}/"), '
                'hasDescendant(coawaitExpr())).bind("full")), ' + OWN + ').bind("arg")')
PARSE_ERROR = re.compile(r"^\S+:\d+:\d+: (fatal )?error: ", re.M)
KEY_VERSION = b"tessaro-awaited 1"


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


@dataclass(frozen=True)
class Node:
    kind: str
    range: str  # as the dump writes it: where the node is spelled
    type: str
    dump: list[str]  # the dump's next lines (the node's children)
    address: str  # tells nodes apart within one run (one AST): a full-expression and the
    # implicit suspension of a coroutine lambda in it start at the same place
    at: tuple[str, int, int] | None  # where the diagnostic puts it: a macro's expansion


def parse_bindings(output: str) -> list[dict[str, Node]]:
    """Each match: binding name -> its node."""
    matches: list[dict[str, Node]] = []
    lines = output.splitlines()
    current: dict[str, Node] = {}
    noted: dict[str, tuple[str, int, int]] = {}
    for i, line in enumerate(lines):
        if line.startswith("Match #"):
            if current:
                matches.append(current)
            current, noted = {}, {}
            continue
        n = NOTE.match(line)
        if n:
            noted[n["name"]] = (n["file"], int(n["line"]), int(n["col"]))
            continue
        b = BINDING.match(line)
        if b and i + 1 < len(lines):
            h = HEADER.match(lines[i + 1])
            if h:
                current[b["name"]] = Node(h["kind"], h["range"], h["type"], lines[i + 2:i + 8], h["node"],
                                          noted.get(b["name"]))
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


# A named value, a member of one, what it points to or holds (`*opt`).
NAMED = re.compile(r"^(std::move\()?\*?[A-Za-z_][\w.>-]*(\(\))?\)?(?![\w(\[])")
IMPLICIT_TYPE = re.compile(r"FinalSuspend|InitialSuspend|suspend_always|suspend_never")
AWAITED_TYPE = re.compile(r"Task<|[Aa]waiter|[Aa]waitable|Task'|SignalWait|DBusWait")
# A copy or move constructor: its one parameter is the type it makes (written either way).
COPY_CONSTRUCT = re.compile(r"CXXConstructExpr .*> '(?P<type>[^']*)'(?::'(?P<canon>[^']*)')? "
                            r"'void \((?:const )?(?P<param>[^']+?) &&?\)(?: noexcept[^']*)?'")


def shape_of(kind: str, type_: str, dump: list[str], text: str) -> str:
    if kind in ("CXXStdInitializerListExpr", "LambdaExpr"):
        return "built"
    child = dump[0] if dump else ""
    m = COPY_CONSTRUCT.search(child)
    copying = m is not None and m["param"] in (m["type"], m["canon"])
    if copying and NAMED.match(text.strip()):
        return "copy"
    return "built"


def clang_query_flags(unit: tidy_cached.Unit) -> list[str]:
    """The unit's compile flags for clang-query: no output, no warnings (-Werror would make a
    warning clang has and g++ lacks an error), only what shapes the AST."""
    flags = tidy_cached.preprocess_args(unit.commands[0], unit.file)[1:-2]
    return [f for f in flags if not f.startswith("-Werror")] + ["-w"]


@dataclass
class Result:
    unit: tidy_cached.Unit
    found: list[Temporary]
    error: str = ""
    cpu: float = 0.0


def run_unit(unit: tidy_cached.Unit, root: str) -> Result:
    # The dump for each node and its kind; the diagnostic for where a macro was expanded.
    cmd = ["clang-query", unit.file, "-c", "set output dump", "-c", "enable output diag",
           *[a for q in (AWAITS, TEMPORARIES, DEFAULT_ARGS) for a in ("-c", q.format(root=re.escape(root)))],
           "--", *clang_query_flags(unit)]
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        child = subprocess.Popen(cmd, cwd=unit.directory, stdout=out_file, stderr=err_file)
        # wait4 rather than wait: this child's own CPU time, whatever the other threads run.
        _, status, usage = os.wait4(child.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        out_file.seek(0)
        err_file.seek(0)
        out = out_file.read().decode(errors="replace")
        err = err_file.read().decode(errors="replace")
    cpu = usage.ru_utime + usage.ru_stime
    if code != 0 or PARSE_ERROR.search(err):
        errors = [line for line in err.splitlines() if PARSE_ERROR.match(line)] or err.splitlines()[-5:]
        return Result(unit, [], "\n".join(errors[:5]) or f"clang-query exited with {code}", cpu)
    matches = parse_bindings(out)
    awaited_full: dict[str, list[tuple[str, int, int]]] = {}
    for m in matches:
        if "await" in m and "full" in m:
            aw = first_loc(m["await"].range)
            if aw:
                awaited_full.setdefault(m["full"].address, []).append(aw)
    found: list[Temporary] = []
    for m in matches:
        if "tmp" not in m or "full" not in m:
            continue
        awaits = awaited_full.get(m["full"].address)
        full = first_loc(m["full"].range)
        if not awaits or not full:
            continue  # the nearest full-expression of this temporary awaits nothing itself
        tmp = m["tmp"]
        kind, type_, dump = tmp.kind, tmp.type, tmp.dump
        # Listed where it is written: a default argument at the call that takes it.
        where = tmp
        if "arg" in m and "call" in m:
            where = m["call"]
            type_ = m["arg"].type + " (a default argument)"
            kind = "CXXDefaultArgExpr"
        rng = where.range
        loc = first_loc(rng)
        if not loc:
            continue
        if where.at and where.at != loc and where.at[0].startswith(root + "/"):
            # Spelled in a macro (QStringLiteral): listed where the macro is used.
            loc = where.at
            type_ += " (from a macro)"
        elif not loc[0].startswith(root + "/"):
            loc = full
        file, line, col = loc
        text = text_at(file, line, col)
        # A value made from what the co_await gives back is made after the coroutine resumed.
        span = range_of(rng)
        if span and any(af == file and span[0] <= (al, ac) <= span[1]
                        for (af, al, ac) in awaits):
            continue
        # The awaited object itself: it starts where a co_await's operand starts.
        operand_starts = set()
        for (af, al, ac) in awaits:
            rest = source_line(af, al)[ac - 1:]
            lead = len(rest) - len(rest[len("co_await"):].lstrip()) if rest.startswith("co_await") else 0
            operand_starts.add((af, al, ac + lead))
        if (file, line, col) in operand_starts and AWAITED_TYPE.search(type_):
            continue
        # What a co_await itself makes (its result, the coroutine's implicit suspensions).
        if (file, line, col) in set(awaits) or IMPLICIT_TYPE.search(type_):
            continue
        shape = "built" if kind == "CXXDefaultArgExpr" else shape_of(kind, type_, dump, text)
        found.append(Temporary(file, line, col, kind, type_, text, shape))
    return Result(unit, found, "", cpu)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def reads(unit: tidy_cached.Unit, recorded: dict[str, list[str]], root: Path) -> set[str]:
    """The project files a unit reads: by the build's record, else its own includes."""
    if unit.deps:
        return set(unit.deps)
    known = tidy_cached.recorded_deps(unit, recorded)
    if known is not None:
        return set(known)
    text = Path(unit.file).read_text(errors="replace")
    return {str(root / m) for m in INCLUDE.findall(text)}


def choose(units: list[tidy_cached.Unit], recorded: dict[str, list[str]], root: Path) -> list[tidy_cached.Unit]:
    """Every unit whose text holds a co_await, then one more for each header with a co_await
    that none of them reads (an inline coroutine of a header is checked through any unit)."""
    chosen = [u for u in units if "co_await" in Path(u.file).read_text(errors="replace")]
    headers = subprocess.run(["git", "grep", "-l", "co_await", "--", "*.h"], cwd=root,
                             capture_output=True, text=True).stdout.split()
    covered = set().union(*(reads(u, recorded, root) for u in chosen))
    taken = {u.file for u in chosen}
    for header in sorted(str(root / h) for h in headers):
        if header in covered:
            continue
        reader = next((u for u in units if u.file not in taken and header in reads(u, recorded, root)), None)
        if reader is not None:
            chosen.append(reader)
            taken.add(reader.file)
            covered |= reads(reader, recorded, root)
    return chosen


def changed_only(chosen: list[tidy_cached.Unit], units: list[tidy_cached.Unit], changed: set[str],
                 recorded: dict[str, list[str]], root: Path) -> list[tidy_cached.Unit]:
    """Of the sources to check, those changed, and for each changed header that holds a co_await
    and none of them reads, one source that reads it."""
    picked = [u for u in chosen if u.file in changed]
    covered = set().union(*(reads(u, recorded, root) for u in picked)) if picked else set()
    taken = {u.file for u in picked}
    headers = subprocess.run(["git", "grep", "-l", "co_await", "--", "*.h"], cwd=root,
                             capture_output=True, text=True).stdout.split()
    for header in sorted(str(root / h) for h in headers):
        if header not in changed or header in covered:
            continue
        reader = next((u for u in chosen + units if u.file not in taken and header in reads(u, recorded, root)),
                      None)
        if reader is not None:
            picked.append(reader)
            taken.add(reader.file)
            covered |= reads(reader, recorded, root)
    return picked


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-p", dest="build", default="build/debug")
    ap.add_argument("--files", default="", help="only sources whose path matches this regex")
    ap.add_argument("--all", action="store_true", help="list copies of named values too (no cache)")
    ap.add_argument("--no-cache", action="store_true", help="check every source, store nothing")
    ap.add_argument("-j", type=int, default=2)
    ap.add_argument("--root", default=str(ROOT))
    ap.add_argument("--changed-since-record", default="",
                    help="only the sources (and headers, through one source each) changed since the "
                         "commit this file names")
    a = ap.parse_args()
    root = Path(a.root).resolve()
    build = Path(a.build).resolve()
    began = time.time()
    units = tidy_cached.load_units(build, root, re.compile(a.files))
    version = subprocess.run(["clang-query", "--version"], capture_output=True, check=True).stdout
    salt = b"\0".join([KEY_VERSION, version, Path(__file__).read_bytes()])
    normalise = tidy_cached.Normaliser(root, build)
    recorded = tidy_cached.build_deps(build)
    every_header = re.compile("")
    chosen = choose(units, recorded, root)
    if a.changed_since_record:
        changed, why = tidy_cached.changed_since_record(root, Path(a.changed_since_record))
        if changed is not None and str(Path(__file__).resolve()) in changed:
            changed, why = None, "the check itself changed"
        if changed is None:
            print(f"awaited: {why}: checking every source", file=sys.stderr)
        else:
            chosen = changed_only(chosen, units, changed, recorded, root)
            print(f"awaited: {len(chosen)} sources cover the files {why}", file=sys.stderr)
    with concurrent.futures.ThreadPoolExecutor(max(1, a.j)) as pool:
        key_errors = list(pool.map(
            lambda u: tidy_cached.compute_key(u, salt, normalise, root, build, every_header, recorded), chosen))
    store = None if a.no_cache or a.all else tidy_cached.cache_dir()
    todo = []
    for u, error in zip(chosen, key_errors):
        # A unit the preprocessor refuses has no key: clang-query says why.
        entry = tidy_cached.entry_of(store, u) if not error else None
        if entry is not None and entry.exists():
            os.utime(entry)
        else:
            todo.append(u)
    # One line per place: a QStringLiteral makes two temporaries (its data and the string).
    printed: set[tuple[str, int, int, str]] = set()
    built = 0
    failed: list[str] = []
    cpu = 0.0
    rootname = str(root)
    with concurrent.futures.ThreadPoolExecutor(max(1, a.j)) as pool:
        for result in pool.map(lambda u: run_unit(u, rootname), todo):
            cpu += result.cpu
            rel_unit = os.path.relpath(result.unit.file, root)
            if result.error:
                failed.append(rel_unit)
                print(f"{rel_unit}: cannot be parsed:\n{result.error}", flush=True)
                continue
            places: dict[tuple[str, int, int, str], list[str]] = {}
            for t in sorted(result.found, key=lambda t: (t.file, t.line, t.col, t.type)):
                if t.shape == "copy" and not a.all:
                    continue
                types = places.setdefault((t.file, t.line, t.col, t.shape), [])
                if t.type not in types:
                    types.append(t.type)
            for place, types in places.items():
                if place in printed:
                    continue  # a header's, shown through another source
                printed.add(place)
                file, line, col, shape = place
                built += shape == "built"
                text = source_line(file, line).strip()
                print(f"{os.path.relpath(file, root)}:{line}:{col}: {shape}: {', '.join(types)}: {text}",
                      flush=True)
            entry = tidy_cached.entry_of(store, result.unit)
            clean = not any(t.shape == "built" for t in result.found)
            # A file edited after the key was taken: the result may not belong to that key.
            if clean and entry is not None and not tidy_cached.changed_since(result.unit.deps, began):
                entry.parent.mkdir(parents=True, exist_ok=True)
                entry.write_text("clean\n")
    print(f"{len(chosen)} sources ({len(chosen) - len(todo)} clean in the cache, {len(todo)} checked, "
          f"{cpu:.0f} s of CPU), {built} places with a built temporary across a co_await"
          + (f", {len(failed)} sources not parsed" if failed else ""), file=sys.stderr)
    return 1 if built or failed else 0


if __name__ == "__main__":
    sys.exit(main())
