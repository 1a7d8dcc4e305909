#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from what clang-format makes of it (.clang-format
# at the root). `tools/check_format.sh --fix` rewrites them instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode=(--dry-run --Werror)
[[ "${1:-}" == "--fix" ]] && mode=(-i)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' \
        | grep -v -e '^third_party/' -e '^build/')
else
    mapfile -t files < <(find . -path ./build -prune -o -path ./third_party -prune -o \
        \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##')
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format "${mode[@]}"
echo "check_format: ${#files[@]} files"
