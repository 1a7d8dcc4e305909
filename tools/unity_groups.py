#!/usr/bin/env python3
"""Batches the sources of each target for a unity build so that no batch breaks.

A unity build compiles a batch of sources as one file: what one source keeps to itself (a name
in an anonymous namespace, a static function, a namespace-scope constant, a type or an alias
defined in the source, a using-declaration, a macro) is then seen by the sources after it, and
two sources that chose the same name no longer compile together. CMake batches blindly; here
each source is read for the names it declares at namespace scope, and a source joins a batch
only when none of its names is already there (a declaration C++ lets a scope repeat, such as
`using ns::helper;` or `namespace fs = std::filesystem;`, may be there word for word). So a new source, or a new helper in an old one,
never breaks the build: it goes to another batch. Left out of every batch (compiled on their
own): sources that define macros or include X11's headers (whose macros would reach the sources
after them), sources named in more than one target of a folder (a batch is a property of the
source) and sources that do not exist when CMake runs (generated ones).

    unity_groups.py --size N MANIFEST OUTPUT
        MANIFEST: lines "target<TAB>target's folder<TAB>source" (absolute paths); OUTPUT gets
        "target<TAB>source<TAB>batch" for each source put in a batch.
    unity_groups.py --verify OUTPUT
        exits 1 when a source has changed so that its batch no longer holds (then run cmake again).

cmake/TessaroHelpers.cmake runs it once per configure (TESSARO_UNITY_BUILD); the Makefile
verifies before each build of a unity build folder.
"""

from __future__ import annotations

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "consteval", "constexpr", "constinit", "continue", "co_await", "co_return", "co_yield",
    "decltype", "default", "delete", "do", "double", "else", "enum", "explicit", "export", "extern",
    "final", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
    "new", "noexcept", "operator", "override", "private", "protected", "public", "register",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "struct",
    "switch", "template", "this", "thread_local", "throw", "try", "typedef", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "const_cast", "dynamic_cast",
    "reinterpret_cast", "static_cast", "nullptr", "true", "false",
}
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\S")
RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(.*?\)\1"', re.S)
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
MACRO_NAME = re.compile(r"[A-Z][A-Z0-9_]*$")
# A literal becomes this word: `extern "C"` stays recognisable, and no brace inside a string counts.
LITERAL = "__literal__"
DEFINE = re.compile(r"^\s*#\s*define\b", re.M)
X11 = re.compile(r'^\s*#\s*include\s*[<"]X11/', re.M)
DIRECTIVE = re.compile(r"^\s*#[^\n]*(?:\\\n[^\n]*)*", re.M)


def clean(text: str) -> str:
    """The source without comments, literals and preprocessor lines (their text is no code)."""
    text = RAW_STRING.sub(f" {LITERAL} ", text)
    # Comments and literals in one pass, so a quote in a comment or // in a string is no trouble.
    text = COMMENT_OR_LITERAL.sub(lambda m: " " if m.group(0)[0] == "/" else f" {LITERAL} ", text)
    return DIRECTIVE.sub("", text)


def declared_name(statement: list[str]) -> str | None:
    """The name a namespace-scope declaration introduces, when it is one of the source's own
    (a definition of something declared elsewhere, `Type Class::member(...)`, is not)."""
    tokens = list(statement)
    # Leading template heads and attributes.
    while tokens and tokens[0] == "template":
        depth, i = 0, 1
        while i < len(tokens):
            depth += tokens[i] == "<"
            depth -= tokens[i] == ">"
            i += 1
            if depth == 0:
                break
        tokens = tokens[i:]
    while len(tokens) > 1 and tokens[0] == "[" and tokens[1] == "[":
        end = next((i for i in range(len(tokens) - 1) if tokens[i] == "]" and tokens[i + 1] == "]"), len(tokens))
        tokens = tokens[end + 2:]
    if not tokens:
        return None
    head = tokens[0]
    if head in ("class", "struct", "union", "enum"):
        rest = tokens[1:]
        if rest and rest[0] in ("class", "struct"):
            rest = rest[1:]
        names = [t for t in rest[:3] if re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS]
        # `struct Foo;` declares, `struct Foo {` or `struct Foo : Base {` defines; both clash alike.
        return names[0] if names else None
    if head == "using":
        if len(tokens) > 1 and tokens[1] == "namespace":
            return None  # a using-directive names no one thing
        if "=" in tokens:
            return tokens[1]
        idents = [t for t in tokens[1:] if re.match(r"[A-Za-z_]\w*$", t) and t != "typename"]
        return idents[-1] if idents else None
    if head == "namespace" and "=" in tokens:
        return tokens[1]
    if head == "typedef":
        idents = [t for t in tokens if re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS]
        return idents[-1] if idents else None
    if head in ("static_assert", "extern", "friend") or head.startswith("Q_"):
        return None
    # A function or a variable: the name before the first `(`, `=`, `{`, `[` or the end.
    depth = 0
    for i, t in enumerate(tokens):
        if t == "<":
            depth += 1
        elif t == ">" and depth:
            depth -= 1
        if depth:
            continue
        if t in ("(", "=", "{", "[", ";", ":") or i == len(tokens) - 1:
            j = i if t in ("(", "=", "{", "[", ";", ":") else i + 1
            if j == 0:
                return None
            name = tokens[j - 1]
            if j >= 2 and tokens[j - 2] == "operator":
                name = "operator" + name
            elif name == "operator" and t == "(":
                name = "operator()"
            before = tokens[max(0, j - 3):j - 1]
            if before[-1:] == ["::"] or before in (["::", "operator"], ["::", "~"]):
                return None  # Class::member, Class::~Class or ns::function: declared elsewhere
            if name in KEYWORDS or MACRO_NAME.match(name) or not re.match(r"(operator.*|[A-Za-z_]\w*)$", name):
                return None  # a keyword, or a macro's invocation (TEST(...) { ... })
            return name
    return None


def redeclaration(statement: list[str]) -> str | None:
    """What a declaration that C++ lets a scope repeat says, word for word: a using-declaration
    (`using ns::helper;`), an alias (`using Bytes = std::vector<uint8_t>;`, a typedef) or a
    namespace alias (`namespace fs = std::filesystem;`). Two sources of a batch may both hold
    the same one; None for any other declaration (a second one breaks the batch)."""
    if not statement or statement[0] not in ("using", "typedef", "namespace"):
        return None
    if statement[0] == "namespace" and "=" not in statement:
        return None
    return " ".join(statement)


def declarations_of(text: str) -> dict[str, str | None] | None:
    """The names a source declares at namespace scope, each as "namespace::path::name" (an
    anonymous namespace adds nothing to the path: its names meet the enclosing namespace's),
    with what it says of each when another source may repeat it word for word
    (redeclaration()). None when the source must stay out of every batch."""
    if DEFINE.search(text) or X11.search(text):
        return None
    tokens = TOKEN.findall(clean(text))
    names: dict[str, str | None] = {}

    def declare(name: str, said: str | None) -> None:
        qualified = "::".join([s for s in scopes if s] + [name])
        names[qualified] = said if names.get(qualified, said) == said else None
    scopes: list[str | None] = []  # a namespace's name ("" when anonymous), None for any other block
    statement: list[str] = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s is not None for s in scopes)
        if t == "namespace" and at_namespace_scope and not statement:
            j = i + 1
            parts = []
            while j < len(tokens) and tokens[j] not in ("{", "=", ";"):
                if tokens[j] != "::" and tokens[j] != "inline":
                    parts.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                scopes.append("::".join(parts))
                i = j + 1
                continue
        if t == "{":
            if at_namespace_scope and statement:
                if statement[:2] == ["extern", LITERAL]:
                    scopes.append("")  # extern "C" { ... }: its names are the namespace's
                    statement = []
                    i += 1
                    continue
                name = declared_name(statement)
                if name:
                    declare(name, None)
            scopes.append(None)
            statement = []
        elif t == "}":
            if scopes:
                closed = scopes.pop()
                # A brace initialiser or a class body ends with `};`; a function body does not.
                if closed is None and all(s is not None for s in scopes) and i + 1 < len(tokens) and tokens[i + 1] == ";":
                    i += 1
            statement = []
        elif at_namespace_scope:
            if statement and MACRO_NAME.match(statement[0]) and t == ")" and statement[1:2] == ["("]:
                # A macro's invocation ends with its parenthesis, with or without a semicolon
                # (Q_DECLARE_METATYPE(T)); one with a body (TEST(...) { ... }) is a block.
                depth = statement.count("(") - statement.count(")") - 1
                if depth == 0 and i + 1 < len(tokens) and tokens[i + 1] != "{":
                    statement = []
                    i += 1
                    continue
            if statement == [] and MACRO_NAME.match(t) and i + 1 < len(tokens) and tokens[i + 1] != "(":
                i += 1  # an object-like macro standing alone (QT_BEGIN_NAMESPACE)
                continue
            if t == ";":
                name = declared_name(statement)
                if name:
                    declare(name, redeclaration(statement))
                statement = []
            else:
                statement.append(t)
        i += 1
    return names


def names_of(text: str) -> set[str] | None:
    """The names a source declares at namespace scope (declarations_of() without what they say).
    None when the source must stay out of every batch."""
    declared = declarations_of(text)
    return None if declared is None else set(declared)


def clashes(held: dict[str, str | None], names: dict[str, str | None]) -> set[str]:
    """The names two sets of declarations cannot both hold in one batch: those both declare,
    unless both repeat the same redeclarable declaration."""
    return {n for n in held.keys() & names.keys() if held[n] is None or held[n] != names[n]}


def group(manifest: list[tuple[str, str, str]], size: int) -> list[tuple[str, str, str]]:
    """First fit, in the manifest's order: a source goes into the first batch of its target that
    has room and none of its names."""
    seen = defaultdict(set)
    for target, folder, source in manifest:
        seen[(folder, source)].add(target)
    batches: dict[str, list[tuple[list[str], dict[str, str | None]]]] = defaultdict(list)
    out = []
    for target, folder, source in manifest:
        if len(seen[(folder, source)]) > 1:
            continue
        try:
            text = Path(source).read_text(errors="replace")
        except OSError:
            continue
        names = declarations_of(text)
        if names is None:
            continue
        for index, (members, held) in enumerate(batches[target]):
            if len(members) < size and not clashes(held, names):
                members.append(source)
                held.update(names)
                break
        else:
            index = len(batches[target])
            batches[target].append(([source], dict(names)))
        out.append((target, source, f"b{index}"))
    # A batch of one is a source compiled on its own.
    counts = defaultdict(int)
    for target, _, batch in out:
        counts[(target, batch)] += 1
    return [row for row in out if counts[(row[0], row[2])] > 1]


def verify(output: Path) -> list[str]:
    """The batches that no longer hold with the sources as they are now."""
    batches: dict[tuple[str, str], list[str]] = defaultdict(list)
    for line in output.read_text().splitlines():
        target, source, batch = line.split("\t")
        batches[(target, batch)].append(source)
    broken = []
    for (target, batch), sources in sorted(batches.items()):
        held: dict[str, str | None] = {}
        where: dict[str, str] = {}
        for source in sources:
            try:
                names = declarations_of(Path(source).read_text(errors="replace"))
            except OSError:
                names = None
            if names is None:
                broken.append(f"{target} {batch}: {source} can no longer be batched")
                continue
            for name in sorted(clashes(held, names)):
                broken.append(f"{target} {batch}: {name} in {where[name]} and {source}")
            for name, said in names.items():
                held.setdefault(name, said)
                where.setdefault(name, source)
    return broken


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, default=8)
    ap.add_argument("--verify", metavar="OUTPUT")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    if a.verify:
        path = Path(a.verify)
        if not path.exists():
            return 0
        broken = verify(path)
        for line in broken:
            print(f"unity batches: {line}", file=sys.stderr)
        return 1 if broken else 0
    if len(a.files) != 2:
        ap.error("MANIFEST and OUTPUT are needed")
    manifest = [tuple(line.split("\t", 2)) for line in Path(a.files[0]).read_text().splitlines()
                if line.count("\t") == 2]
    rows = group(manifest, max(2, a.size))
    Path(a.files[1]).write_text("".join(f"{t}\t{s}\t{b}\n" for t, s, b in rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
