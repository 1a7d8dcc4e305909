#!/usr/bin/env bash
# `tessaro read op://…` end to end, process start to exit, timed N times
# against a server that stands in for the desktop application.
#
#   bench/cli_read.sh [-n RUNS] [-b BUILD_DIR] [-r REFERENCE] [-s ENTRIES]
#                     [-k SLOW_RUNS] [-- SERVER_COMMAND...]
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
# Then, in the same run and taking turns with it (read, hello, pass,
# keepassxc, read, ...), a static hello world (the floor of starting a
# process here), the same linked to the shared C library, `pass show` and
# `keepassxc-cli show` of one password, each as its median and as the median
# of its ratio to the read of the same turn, so the comparison holds while
# the machine's speed drifts. The peers hold ENTRIES entries (bench/
# peer_stores.sh), by default as many as the server command's `--seed`
# generates (1 without one); a peer whose first read takes over a second is
# timed on SLOW_RUNS turns only (5 when not given). A tool that is not
# installed is left out. Every figure is printed with the load average.
set -euo pipefail

runs=200
build=""
reference="op://Private/GitHub/password"
entries=""
slow_runs=5
while getopts "n:b:r:s:k:" opt; do
    case "$opt" in
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        r) reference="$OPTARG" ;;
        s) entries="$OPTARG" ;;
        k) slow_runs="$OPTARG" ;;
        *) sed -n '2,30p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ "${1:-}" == "--" ]] && shift

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/peer_stores.sh
source "$root/bench/peer_stores.sh"
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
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
if [[ -z "$entries" ]]; then
    entries=1
    previous=""
    for word in "$@"; do
        [[ "$previous" == "--seed" ]] && entries="$word"
        previous="$word"
    done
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
load_before="$(load_now)"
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
count=${#sorted[@]}
median=$(( (sorted[(count - 1) / 2] + sorted[count / 2]) / 2 ))
p90=${sorted[(count * 9 + 9) / 10 - 1]}
echo "tessaro read, $count runs against: ${command[0]##*/}  (load $load_before -> $(load_now))"
echo "  median $(ms "$median") ms   p90 $(ms "$p90") ms   min $(ms "${sorted[0]}") ms   max $(ms "${sorted[count - 1]}") ms"

# --- the same read side by side with other programs, turn by turn
printf '#include <stdio.h>\nint main(void){puts("hello");return 0;}\n' > "$work/hello.c"
peers=(hello hello_shared)
gcc -O2 -static -o "$work/hello" "$work/hello.c"
hello() { "$work/hello"; }
# The same with the C library shared, as `tessaro` links it: the floor of a
# program that uses the system's name services.
gcc -O2 -o "$work/hello_shared" "$work/hello.c"
hello_shared() { "$work/hello_shared"; }
# The peers read the 42nd entry of as many as the vault holds.
peer_entry="$(peer_title 42)"
((entries >= 42)) || peer_entry="$(peer_title 1)"
if command -v pass > /dev/null && command -v gpg > /dev/null; then
    echo "making a pass store of $entries entries..."
    make_pass_store "$work/pass-store" "$entries"
    [[ "$peer_entry" == Login-00042 ]] || echo "pw-secret" | pass insert -f -e "$peer_entry" > /dev/null
    pass_show() { pass show "$peer_entry"; }
    peers+=(pass_show)
fi
if command -v keepassxc-cli > /dev/null; then
    echo "making a KeePassXC database of $entries entries..."
    if make_kdbx "$work/bench.kdbx" "$entries"; then
        keepassxc_show() { echo bench | keepassxc-cli show -q -s -a Password "$work/bench.kdbx" "$peer_entry"; }
        peers+=(keepassxc_show)
    fi
fi
tessaro_read() { "$tessaro" read "$reference"; }
declare -A own ratio turns_of
for peer in "${peers[@]}"; do
    once "$peer"  # warm up; a slow peer takes fewer turns
    turns_of[$peer]=$runs
    ((took > 1000000 && slow_runs < runs)) && turns_of[$peer]=$slow_runs
done
load_before="$(load_now)"
for ((i = 0; i < runs; i++)); do
    once tessaro_read
    read_us=$took
    own[read]+="$read_us "
    for peer in "${peers[@]}"; do
        ((i < turns_of[$peer])) || continue
        once "$peer"
        us=$took
        own[$peer]+="$us "
        ratio[$peer]+="$((read_us * 10000 / (us > 0 ? us : 1))) "
    done
done
echo "side by side, $runs turns, peers holding $entries entries (median ms; read/peer = median of the ratios of each turn; load $load_before -> $(load_now)):"
# shellcheck disable=SC2086
median_of ${own[read]}
printf '  %-16s %8s ms\n' "tessaro read" "$(ms "$med")"
for peer in "${peers[@]}"; do
    # shellcheck disable=SC2086
    median_of ${ratio[$peer]}
    r=$med
    # shellcheck disable=SC2086
    median_of ${own[$peer]}
    printf '  %-16s %8s ms   read/peer %d.%04d  (%d turns)\n' "$peer" "$(ms "$med")" \
        $((r / 10000)) $((r % 10000)) "${turns_of[$peer]}"
done
