#!/usr/bin/env bash
# `tessaro read op://…` end to end, process start to exit, timed N times
# against a server that stands in for the desktop application.
#
#   bench/cli_read.sh [-n RUNS] [-b BUILD_DIR] [-r REFERENCE] [-- SERVER_COMMAND...]
#
# The server runs for a fresh instance (TESSARO_DATA_DIR is exported to it and
# to the tool) and must print a line "ready" once it listens. In its words,
# {socket}, {token_file} and {data_dir} are replaced by that instance's
# socket path, token file and data directory. Without a server command the
# fake socket server of the tests answers every reference with one value.
# Against the real core: the core harness over a seeded vault, from an
# optimised build with test hooks (preset "profile"), for example:
#
#   TESSARO_HARNESS_PASSWORD=bench bench/cli_read.sh -b build/profile \
#       -r op://Login-00042/password -- build/profile/bin/tessaro-core-harness --seed 10000
#
# Prints the median, the 90th percentile, the fastest and the slowest run.
set -euo pipefail

runs=200
build=""
reference="op://Private/GitHub/password"
while getopts "n:b:r:" opt; do
    case "$opt" in
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        r) reference="$OPTARG" ;;
        *) sed -n '2,18p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ "${1:-}" == "--" ]] && shift

root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -z "$build" ]]; then
    build="$root/build/release"
    [[ -x "$build/bin/tessaro" ]] || build="$root/build/debug"
fi
tessaro="$build/bin/tessaro"
paths="$build/tests/tessaro-ipc-paths"
for program in "$tessaro" "$paths"; do
    [[ -x "$program" ]] || { echo "cli_read.sh: $program is not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tessaro-bench-XXXXXX)"
export TESSARO_DATA_DIR="$work/data"
mkdir -p "$TESSARO_DATA_DIR"
{ read -r socket; read -r token_file; } < <("$paths")

server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -f "$socket" "$token_file"
    rm -rf "$work"
}
trap cleanup EXIT

if [[ $# -eq 0 ]]; then
    printf '%s' '{"replies":{"cli_resolve_ref":[{"data":{"value":"hunter2-correct-horse"}}]}}' \
        > "$work/script.json"
    set -- "$build/bin/tessaro-fake-socket-server" --socket "{socket}" \
        --script "$work/script.json" --token-file "{token_file}" --token bench-token
fi
command=()
for word in "$@"; do
    word="${word//\{socket\}/$socket}"
    word="${word//\{token_file\}/$token_file}"
    word="${word//\{data_dir\}/$TESSARO_DATA_DIR}"
    command+=("$word")
done

mkfifo "$work/ready"
"${command[@]}" > "$work/ready" &
server_pid=$!
exec 3< "$work/ready"
if ! read -r -t 120 line <&3 || [[ "$line" != "ready" ]]; then
    echo "cli_read.sh: the server did not report ready" >&2
    exit 1
fi
# Keep draining the server's output so it never blocks on a full pipe.
cat <&3 > /dev/null &

# A person at a terminal: the request goes out as "cli", no agent notice.
export TESSARO_CALLER=human
unset CLAUDECODE TESSARO_REMOTE_WAIT_SECS || true

"$tessaro" read "$reference" > /dev/null  # warm the page cache
samples=()
for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    if ! "$tessaro" read "$reference" > /dev/null; then
        echo "cli_read.sh: run $i failed" >&2
        exit 1
    fi
    end=$EPOCHREALTIME
    samples+=($(( ${end/./} - ${start/./} )))
done

mapfile -t sorted < <(printf '%s\n' "${samples[@]}" | sort -n)
ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
count=${#sorted[@]}
median=$(( (sorted[(count - 1) / 2] + sorted[count / 2]) / 2 ))
p90=${sorted[(count * 9 + 9) / 10 - 1]}
echo "tessaro read, $count runs against: ${command[0]##*/}"
echo "  median $(ms "$median") ms   p90 $(ms "$p90") ms   min $(ms "${sorted[0]}") ms   max $(ms "${sorted[count - 1]}") ms"
