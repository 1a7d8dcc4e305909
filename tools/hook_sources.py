#!/usr/bin/env python3
"""Lists the sources that the test hooks change: those that name TESSARO_TEST_HOOKS, or include
(through any chain of the project's headers) a header that does.

Only these sources are compiled with TESSARO_TEST_HOOKS defined in a test build; every other
source reads the same text with or without it, so its object is the same in a build with the
hooks and one without, and ccache makes it once for both (CI builds the program `make run`
starts beside the test build at the cost of these few sources). Includes are followed by their
path from the tree's root or from the including file's folder, whatever the brackets; an include
that is not a file of the tree (a system header) ends the chain.

    hook_sources.py ROOT LIST OUTPUT
        LIST: one source per line (absolute paths); OUTPUT gets those the hooks change.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

TOKEN = "TESSARO_TEST_HOOKS"
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


class Scanner:
    def __init__(self, root: Path):
        self.root = root
        self.files: dict[Path, tuple[bool, list[Path]]] = {}

    def resolve(self, name: str, including: Path) -> Path | None:
        for base in (self.root, including.parent):
            path = (base / name).resolve()
            if path.is_file() and self.root in path.parents:
                return path
        return None

    def read(self, path: Path) -> tuple[bool, list[Path]]:
        """Whether the file names the hooks, and the files of the tree it includes."""
        if path not in self.files:
            try:
                text = path.read_text(errors="replace")
            except OSError:
                text = ""
            included = [p for p in (self.resolve(n, path) for n in INCLUDE.findall(text)) if p is not None]
            self.files[path] = (TOKEN in text, included)
        return self.files[path]

    def changed_by_hooks(self, source: Path) -> bool:
        seen = {source}
        todo = [source]
        while todo:
            names, included = self.read(todo.pop())
            if names:
                return True
            for p in included:
                if p not in seen:
                    seen.add(p)
                    todo.append(p)
        return False


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(sys.argv[1]).resolve()
    scanner = Scanner(root)
    sources = [line for line in Path(sys.argv[2]).read_text().splitlines() if line]
    hooked = [s for s in sources if Path(s).is_file() and scanner.changed_by_hooks(Path(s).resolve())]
    Path(sys.argv[3]).write_text("".join(f"{s}\n" for s in hooked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
