#!/usr/bin/env bash
# Fails when a C++ source of the tree (*.h, *.cpp; nothing else: desktop entries, JSON, CMake and
# scripts have formats of their own) differs from what clang-format makes of it (.clang-format at
# the root). `tools/check_format.sh --fix` rewrites them instead; `--root DIR` checks another tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=(--dry-run --Werror)
while [ $# -gt 0 ]; do
    case "$1" in
        --fix) mode=(-i) ;;
        --root) root="$(cd "$2" && pwd)"; shift ;;
        *) echo "usage: check_format.sh [--fix] [--root DIR]" >&2; exit 2 ;;
    esac
    shift
done
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' \
        | grep -v -e '^third_party/' -e '^build/')
else
    mapfile -t files < <(find . -path ./build -prune -o -path ./third_party -prune -o \
        -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##')
fi
if [ ${#files[@]} -gt 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format "${mode[@]}"
fi
echo "check_format: ${#files[@]} files"
