#!/usr/bin/env python3
"""clang-tidy over every project source of a build, with a result cache like ccache's.

A translation unit is checked again only when something clang-tidy would see has changed. The
key of a unit is the hash of
  - the whole text of every file it reads (the source and every header, the system's too),
  - its compile flags,
  - the .clang-tidy file, the clang-tidy version and KEY_VERSION below,
with the source and build folders written as placeholders, so that a clone in another folder
(as CI makes) finds the entries a developer's tree left. Which files a unit reads comes from the
build's own record (ninja's deps log) when that is newer than every file in it; otherwise (no
build of that object yet, or a file edited since) from the preprocessor, whose text then joins
the key. The record makes a warm run almost free: the preprocessor cost some 0.5 s of CPU per
unit, nearly all of a run that finds everything in the cache. Only clean results are stored: a
unit with findings is checked on every run until it is clean.

With --header-filter, findings in headers are reported only from the headers it matches (the
main file's always are): `make test` limits them to the modules held clean, so a header of a
module not yet clean fails no one else. Which of a unit's headers are matched is part of its key,
so a module joining the filter re-checks just the units that include its headers.

--timings FILE writes the CPU seconds clang-tidy spent on each unit checked, costliest first:
where a cold run's time goes.

The cache lives in $TESSARO_TIDY_CACHE, else $XDG_CACHE_HOME/tessaro-tidy (~/.cache/tessaro-tidy);
entries unused for 30 days are removed. Findings are printed as clang-tidy wrote them and the run
fails (exit 1). With --budget, sources not yet started when the time is up are listed and left
for the next run (which starts with them, the cache keeping what this one found clean).
docs/clang-tidy.md says how to run it and what to do with a finding.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

MODULES = (
    "base|wire_codec|ipc_path|codesign|socket_protocol|ipc_client|vault_core|native_host|"
    "safari_extension|cli|design_system|app_core|vault_ui|apps|host|testing|tools|bench"
)
EXTRA_ARGS = ["-extra-arg=-Wno-unknown-warning-option"]
# Part of every key: raise it when what is hashed, or how clang-tidy is run, changes.
KEY_VERSION = b"tessaro-tidy 2"
KEEP_DAYS = 30
LINE_MARKER = re.compile(rb'^# \d+ "([^"]+)"', re.M)
DIAGNOSTIC = re.compile(r"^\S+:\d+:\d+: (warning|error): .*\[[\w.,-]+\]$")
NOISE = re.compile(r"\d+ warnings? (and \d+ errors? )?generated\.|Suppressed .*|Use -header-filter.*")


@dataclass
class Unit:
    file: str
    directory: str
    commands: list[list[str]] = field(default_factory=list)
    key: str = ""
    deps: list[str] = field(default_factory=list)
    objects: list[str] = field(default_factory=list)
    recorded: bool = False


@dataclass
class Outcome:
    unit: Unit
    clean: bool
    output: str = ""
    seconds: float = 0.0
    cpu: float = 0.0


def cache_dir() -> Path:
    if os.environ.get("TESSARO_TIDY_CACHE"):
        return Path(os.environ["TESSARO_TIDY_CACHE"])
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "tessaro-tidy"


UNITY_SOURCE = re.compile(r"/Unity/unity_[^/]+_cxx\.cxx$")
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"$', re.M)


def unity_members(file: str) -> list[str]:
    """The sources a unity build's file includes (CMake writes one #include per source)."""
    try:
        return UNITY_INCLUDE.findall(Path(file).read_text())
    except OSError:
        return []


def load_units(build: Path, root: Path, pattern: re.Pattern[str]) -> list[Unit]:
    """Every project source of the build with its compile commands. A unity build compiles a
    batch of sources as one file: each source of it is a unit of its own, compiled (for the
    checks) with that file's flags."""
    entries = json.loads((build / "compile_commands.json").read_text())
    wanted = re.compile(rf"^{re.escape(str(root))}/({MODULES})/")
    units: dict[str, Unit] = {}

    def add(file: str, directory: str, args: list[str]) -> None:
        if not wanted.match(file) or file.startswith(str(build) + "/") or not pattern.search(file):
            return
        unit = units.setdefault(file, Unit(file=file, directory=directory))
        unit.commands.append(args)
        if "-o" in args[:-1]:
            unit.objects.append(os.path.normpath(os.path.join(directory, args[args.index("-o") + 1])))

    for e in entries:
        file = os.path.normpath(os.path.join(e["directory"], e["file"]))
        args = e.get("arguments") or shlex.split(e["command"])
        if UNITY_SOURCE.search(file):
            for member in unity_members(file):
                add(os.path.normpath(member), e["directory"], [member if a == e["file"] or a == file else a for a in args])
        else:
            add(file, e["directory"], args)
    return sorted(units.values(), key=lambda u: u.file)


def write_database(units: list[Unit], folder: Path) -> Path:
    """A compile database with one entry per unit, for clang-tidy to find each source's flags
    (the build's own names the unity files instead)."""
    folder.mkdir(parents=True, exist_ok=True)
    entries = [{"directory": u.directory, "file": u.file, "arguments": args} for u in units for args in u.commands[:1]]
    target = folder / "compile_commands.json"
    text = json.dumps(entries)
    if not target.exists() or target.read_text() != text:
        staging = folder / "compile_commands.json.new"
        staging.write_text(text)
        staging.replace(target)
    return folder


def git_lines(root: Path, *args: str) -> list[str] | None:
    run = subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True)
    return run.stdout.splitlines() if run.returncode == 0 else None


def changed_since_record(root: Path, record: Path) -> tuple[set[str] | None, str]:
    """The files changed since the commit `record` names as last checked whole (committed
    changes, those in the working tree and new files), as absolute paths; None with the reason
    when every file is to be checked."""
    try:
        lines = [line.strip() for line in record.read_text().splitlines()]
    except OSError:
        return None, f"{record} is missing"
    commits = [line for line in lines if line and not line.startswith("#")]
    if not commits:
        return None, f"{record} names no commit"
    base = commits[0]
    if git_lines(root, "merge-base", "--is-ancestor", base, "HEAD") is None:
        return None, f"the commit {base} of {record} is not in this clone's history"
    changed = git_lines(root, "diff", "--name-only", "--no-renames", base, "--")
    untracked = git_lines(root, "ls-files", "--others", "--exclude-standard")
    if changed is None or untracked is None:
        return None, "git cannot list the changes"
    return {str(root / f) for f in changed + untracked}, f"changed since {base[:12]}"


def reads(unit: Unit) -> set[str]:
    return set(unit.deps) | {unit.file}


def covering(units: list[Unit], changed: set[str], wanted=lambda unit: True) -> list[Unit]:
    """The units of the changed sources, then for each changed header none of them reads, one
    unit that reads it (a header is checked through a source that includes it)."""
    chosen = [u for u in units if u.file in changed and wanted(u)]
    taken = {u.file for u in chosen}
    covered = set().union(*(reads(u) for u in chosen)) if chosen else set()
    for header in sorted(changed - covered - {u.file for u in units}):
        reader = next((u for u in units if u.file not in taken and header in u.deps and wanted(u)), None)
        if reader is not None:
            chosen.append(reader)
            taken.add(reader.file)
            covered |= reads(reader)
    return sorted(chosen, key=lambda u: u.file)


def preprocess_args(args: list[str], file: str) -> list[str]:
    out: list[str] = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD", "-gz", file):
            # -gz only chooses how debug information is written: no check sees it, and a build
            # with it keeps the entries of one without.
            out.append(a)
    return out + ["-E", file]


class Normaliser:
    def __init__(self, root: Path, build: Path):
        self._pairs = [(str(build).encode(), b"@BUILD@"), (str(root).encode(), b"@ROOT@")]

    def __call__(self, data: bytes) -> bytes:
        for old, new in self._pairs:
            data = data.replace(old, new)
        return data


_file_hashes: dict[str, str] = {}
_mtimes: dict[str, float] = {}


def mtime(path: str) -> float:
    if path not in _mtimes:
        try:
            _mtimes[path] = os.stat(path).st_mtime
        except OSError:
            _mtimes[path] = float("inf")
    return _mtimes[path]


def build_deps(build: Path) -> dict[str, list[str]]:
    """The files each object of the build read when it was last compiled (ninja's deps log)."""
    try:
        run = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True)
    except OSError:
        return {}
    if run.returncode != 0:
        return {}
    deps: dict[str, list[str]] = {}
    current: list[str] | None = None
    for line in run.stdout.splitlines():
        if not line.startswith(" ") and ": #deps " in line:
            target = line.split(": #deps ", 1)[0]
            current = None if "(STALE)" in line else deps.setdefault(os.path.normpath(os.path.join(build, target)), [])
        elif line.strip() and current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def recorded_deps(unit: Unit, deps: dict[str, list[str]]) -> list[str] | None:
    """What the unit reads, by the build's record, if that is current for all its objects."""
    if not unit.objects or len(unit.objects) != len(unit.commands):
        return None
    files: set[str] = set()
    for obj in unit.objects:
        listed = deps.get(obj)
        if not listed or unit.file not in listed:
            return None
        built = mtime(obj)
        # A file edited (or gone) since the object was built: the record may miss an include.
        if any(mtime(d) > built for d in listed):
            return None
        files.update(listed)
    return sorted(files)


def file_hash(path: str) -> str:
    if path not in _file_hashes:
        try:
            _file_hashes[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
        except OSError:
            _file_hashes[path] = "missing"
    return _file_hashes[path]


def compute_key(
    unit: Unit,
    salt: bytes,
    normalise: Normaliser,
    root: Path,
    build: Path,
    headers: re.Pattern[str],
    recorded: dict[str, list[str]],
) -> str:
    """Sets the unit's key and the project files it reads; gives the preprocessor's error, if any."""
    h = hashlib.sha256(salt)
    deps: set[str] = set()
    known = recorded_deps(unit, recorded)
    unit.recorded = known is not None
    for args in unit.commands:
        flags = preprocess_args(args, unit.file)
        h.update(normalise("\0".join(flags).encode()))
        if known is not None:
            continue
        run = subprocess.run(flags, cwd=unit.directory, capture_output=True)
        if run.returncode != 0:
            return run.stderr.decode(errors="replace")
        deps.update(m.group(1).decode(errors="replace") for m in LINE_MARKER.finditer(run.stdout))
        h.update(normalise(run.stdout))
    inside = str(root) + "/"
    if known is not None:
        # Every file read, by content: the system's headers stand in for the preprocessed text.
        h.update(b"\0recorded")
        for d in known:
            if not d.startswith(inside):
                h.update(f"\0{d}\0{file_hash(d)}".encode())
        deps = set(known)
    unit.deps = sorted(
        os.path.normpath(d) for d in deps if d.startswith(inside) and not d.startswith(str(build) + "/")
    )
    for d in unit.deps:
        h.update(f"\0{os.path.relpath(d, root)}\0{file_hash(d)}".encode())
        # Only a hidden header adds to the key: with every header shown it stays as before.
        if d != unit.file and not headers.search(d):
            h.update(b"\0hidden")
    if known is not None:
        # Generated headers (moc output, configured files) by content: the preprocessed text
        # would hold them.
        for d in known:
            if d.startswith(str(build) + "/"):
                h.update(f"\0@BUILD@/{os.path.relpath(d, build)}\0{file_hash(d)}".encode())
    unit.key = h.hexdigest()
    return ""


def changed_since(files: list[str], start: float) -> bool:
    for f in files:
        try:
            if os.stat(f).st_mtime > start:
                return True
        except OSError:
            return True
    return False


def entry_of(store: Path | None, unit: Unit) -> Path | None:
    return store / unit.key[:2] / unit.key[2:] if store and unit.key else None


def tidy_unit(
    unit: Unit, database: Path, tidy: str, store: Path | None, keyed_at: float, header_args: list[str]
) -> Outcome:
    began = time.time()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen(
            [tidy, "-p", str(database), "--quiet", *EXTRA_ARGS, *header_args, unit.file], stdout=out, stderr=err
        )
        # wait4 rather than wait: this child's own CPU time, whatever the other threads run.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode(errors="replace")
        stderr = err.read().decode(errors="replace")
    output = stdout + "".join(line + "\n" for line in stderr.splitlines() if not NOISE.fullmatch(line))
    clean = child.returncode == 0 and "warning:" not in output and "error:" not in output
    entry = entry_of(store, unit)
    # A file edited after the key was taken: the result may not belong to that key.
    if clean and entry is not None and not changed_since(unit.deps, keyed_at):
        entry.parent.mkdir(parents=True, exist_ok=True)
        entry.write_text("clean\n")
    return Outcome(unit, clean, output.strip(), time.time() - began, usage.ru_utime + usage.ru_stime)


def findings_of(output: str) -> list[str]:
    """clang-tidy's output cut into one block per finding (its line, notes and code)."""
    blocks: list[list[str]] = []
    for line in output.splitlines():
        if DIAGNOSTIC.match(line) or not blocks:
            blocks.append([])
        blocks[-1].append(line)
    return ["\n".join(b) for b in blocks if b]


def prune(store: Path) -> None:
    limit = time.time() - KEEP_DAYS * 86400
    for sub in store.iterdir() if store.is_dir() else []:
        for entry in sub.iterdir() if sub.is_dir() else []:
            try:
                if entry.stat().st_mtime < limit:
                    entry.unlink()
            except OSError:
                pass


def newest_first(unit: Unit) -> float:
    try:
        return -os.stat(unit.file).st_mtime
    except OSError:
        return 0.0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-p", "--build", required=True, help="build folder with compile_commands.json")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--files", default="", help="only sources whose path matches this regex")
    parser.add_argument(
        "--header-filter", default="", help="report header findings only from headers matching this regex"
    )
    parser.add_argument("--no-cache", action="store_true", help="check every source, store nothing")
    parser.add_argument(
        "--budget", type=float, default=0, help="seconds after which no new source is started (0: none)"
    )
    parser.add_argument("--timings", default="", help="write each checked source's CPU seconds to this file")
    parser.add_argument(
        "--changed-since-record",
        default="",
        help="only the sources (and headers, through one source each) changed since the commit this file names",
    )
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("--root", default=str(Path(__file__).resolve().parent.parent))
    opts = parser.parse_args()

    root = Path(opts.root).resolve()
    build = Path(opts.build).resolve()
    units = load_units(build, root, re.compile(opts.files))
    if not units:
        print("tidy: no sources matched", file=sys.stderr)
        return 1
    database = write_database(units, build / "tidy")
    version = subprocess.run([opts.clang_tidy, "--version"], capture_output=True, check=True).stdout
    salt = b"\0".join(
        [KEY_VERSION, version, (root / ".clang-tidy").read_bytes()]
        + [a.encode() for a in EXTRA_ARGS]
    )
    config = (root / ".clang-tidy").read_text()
    configured = re.search(r"^HeaderFilterRegex:\s*'([^']*)'", config, re.M)
    headers = re.compile(opts.header_filter or (configured.group(1) if configured else "^$"))
    header_args = [f"--header-filter={opts.header_filter}"] if opts.header_filter else []
    store = None if opts.no_cache else cache_dir()
    normalise = Normaliser(root, build)
    jobs = max(1, opts.jobs)
    began = time.time()
    outcomes: list[Outcome] = []

    # 1. Keys, and which sources the cache already knows clean.
    recorded = build_deps(build)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        errors = list(
            pool.map(lambda u: compute_key(u, salt, normalise, root, build, headers, recorded), units)
        )
    if opts.changed_since_record:
        changed, why = changed_since_record(root, Path(opts.changed_since_record))
        if changed is not None and str(root / ".clang-tidy") in changed:
            changed, why = None, ".clang-tidy changed"
        if changed is None:
            print(f"tidy: {why}: checking every source", flush=True)
        else:
            picked = {u.file for u in covering(units, changed)}
            errors = [e for u, e in zip(units, errors) if u.file in picked]
            units = [u for u in units if u.file in picked]
            print(f"tidy: {len(units)} sources cover the files {why}", flush=True)
    keying = resource.getrusage(resource.RUSAGE_CHILDREN)
    keying_cpu = keying.ru_utime + keying.ru_stime
    keyed_at = began
    todo: list[Unit] = []
    for unit, error in zip(units, errors):
        entry = entry_of(store, unit)
        if error:
            outcomes.append(Outcome(unit, False, f"cannot preprocess:\n{error.strip()}"))
            print(f"tidy: {os.path.relpath(unit.file, root)}: cannot preprocess:\n{error.strip()}")
        elif entry is not None and entry.exists():
            os.utime(entry)
        else:
            todo.append(unit)
    cached = len(units) - len(todo) - len(outcomes)
    by_record = sum(u.recorded for u in units)
    print(
        f"tidy: {len(units)} sources ({by_record} keyed from the build's record, "
        f"{len(units) - by_record} by the preprocessor; {keying_cpu:.0f} s of CPU), "
        f"{cached} clean in the cache, {len(todo)} to check",
        flush=True,
    )

    # 2. clang-tidy on the rest, the most recently edited first.
    todo.sort(key=newest_first)
    deadline = began + opts.budget if opts.budget > 0 else None
    skipped: list[Unit] = []

    def run(unit: Unit) -> Outcome | None:
        if deadline is not None and time.time() > deadline:
            skipped.append(unit)
            return None
        return tidy_unit(unit, database, opts.clang_tidy, store, keyed_at, header_args)

    # A finding in a header comes with every source that includes it: each is shown once.
    shown: set[str] = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run, u) for u in todo]
        for n, future in enumerate(concurrent.futures.as_completed(futures), 1):
            o = future.result()
            if o is None:
                continue
            outcomes.append(o)
            if o.clean:
                continue
            rel = os.path.relpath(o.unit.file, root)
            new = [f for f in findings_of(o.output) if f.splitlines()[0] not in shown]
            shown.update(f.splitlines()[0] for f in new)
            print(f"tidy: [{n}/{len(todo)}] {rel}: " + ("\n" + "\n".join(new) if new else "(findings shown above)"), flush=True)
    if store is not None:
        prune(store)

    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    failed = sorted(os.path.relpath(o.unit.file, root) for o in outcomes if not o.clean)
    checked = [o for o in outcomes if o.seconds > 0]
    tidy_cpu = sum(o.cpu for o in checked)
    print(
        f"tidy: {len(units)} sources: {cached} clean from the cache, {len(checked)} checked, "
        f"{len(failed)} with findings, {len(skipped)} left for the next run; "
        f"{time.time() - began:.0f} s with {jobs} jobs, {children.ru_utime + children.ru_stime:.0f} s "
        f"of CPU ({keying_cpu:.0f} s for the keys, {tidy_cpu:.0f} s in clang-tidy"
        + (f", {tidy_cpu / len(checked):.1f} s per source" if checked else "")
        + ")"
        + (f" (cache {store})" if store else " (no cache)")
    )
    if opts.timings:
        rows = sorted(checked, key=lambda o: -o.cpu)
        Path(opts.timings).write_text(
            "".join(f"{o.cpu:.2f}\t{o.seconds:.2f}\t{os.path.relpath(o.unit.file, root)}\n" for o in rows)
        )
    if skipped:
        print(
            f"tidy: the time budget ({opts.budget:.0f} s) ran out; not checked in this run:\n  "
            + "\n  ".join(sorted(os.path.relpath(u.file, root) for u in skipped))
        )
    if failed:
        print(f"tidy: {len(shown)} distinct findings in {len(failed)} sources; fix them (docs/clang-tidy.md says how):\n  " + "\n  ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
