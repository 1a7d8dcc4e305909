#!/usr/bin/env bash
# Cold start of tessaro-desktop to its first painted frame, with the test App library, offscreen.
# Usage: bench/desktop_cold_start.sh [build dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
total=0
for i in $(seq "$runs"); do
    rm -rf "$work/run" && mkdir -p "$work/run" && chmod 700 "$work/run"
    start=$(date +%s%N)
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" TESSARO_DATA_DIR="$work/data$i" HOME="$work" \
        TESSARO_APP_LIBRARY="$build/lib/libtessaro_test_app.so" TESSARO_DESKTOP_CONTROL="$work/ctl" \
        "$build/bin/tessaro-desktop" > "$work/out" 2>/dev/null &
    pid=$!
    until grep -q first-frame "$work/out" 2>/dev/null; do sleep 0.002; done
    end=$(date +%s%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    ms=$(( (end - start) / 1000000 ))
    total=$((total + ms))
    echo "run $i: ${ms} ms"
done
echo "desktop cold start to first frame: mean $((total / runs)) ms over $runs runs"
