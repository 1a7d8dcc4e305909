#!/usr/bin/env python3
"""Writes the linker script that puts the code a `tessaro read` runs together.

    hot_text.py CALLGRIND_OUT > cli/link/read_path.ld

CALLGRIND_OUT comes from one read against a running server, with the names
left mangled, for example (the fake socket server of bench/cli_read.sh, or
the core harness):

    valgrind --tool=callgrind --demangle=no --callgrind-out-file=read.cg \\
        build/profile/bin/tessaro read op://Login-00042/password

Every function of the program that the read ran is listed, in the order the
profile first names it, as the input section GCC gives it under
-ffunction-sections (".text." and its symbol name; for a complete-object
constructor or destructor, the base-object one's name too, which GCC gives
the section of both). The script adds an output
section of its own in front of .text (INSERT BEFORE), so the linker's own
script stays in force for everything else. A name that no longer exists
matches nothing, and code added since simply stays in .text: a stale list
costs speed, never correctness.
"""
import re
import sys


def hot_functions(path, program="tessaro"):
    names, objects, order, seen = {}, {}, [], set()
    current = None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3):
                objects[m.group(2)] = m.group(3)
            if m.group(1) == "ob":
                current = objects.get(m.group(2), "")
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
        if not m:
            continue
        if m.group(3):
            names[m.group(2)] = m.group(3)
        name = names.get(m.group(2), "")
        if (m.group(1) == "fn" and current and current.rsplit("/", 1)[-1] == program
                and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", name) and name not in seen):
            seen.add(name)
            order.append(name)
    return order


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    functions = hot_functions(sys.argv[1])
    print("/* The functions one `tessaro read` runs, placed together so that the read")
    print("   touches a few pages of code instead of one in every few dozen. Written by")
    print("   cli/link/hot_text.py from a profile of a read; see there. */")
    print("SECTIONS")
    print("{")
    print("  .text.read_path :")
    print("  {")
    for name in functions:
        # A complete-object constructor or destructor (C1, D1) is an alias of
        # the base-object one (C2, D2), whose name the section carries.
        alias = re.sub(r"([CD])1(E|I)", r"\g<1>2\2", name)
        print(f"    *(.text.{name})" if alias == name else f"    *(.text.{name} .text.{alias})")
    print("  }")
    print("}")
    print("INSERT BEFORE .text;")


if __name__ == "__main__":
    main()
