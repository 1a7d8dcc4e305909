#!/usr/bin/env bash
# A big vault against the real core, side by side with other tools' reads:
#
#   bench/scale.sh [-s ITEMS] [-n RUNS] [-b BUILD_DIR] [-c UNLOCKS] [-k SLOW_RUNS]
#
# Starts the core harness over ITEMS generated items (100000 when not given)
# from BUILD_DIR (an optimised build with test hooks, preset "profile";
# build/profile when not given) and times, each as whole processes:
#   - right after an unlock (once `tessaro status` reports it unlocked), over
#     UNLOCKS unlocks each (5 when not given), median and every sample: the
#     first `tessaro read` (which waits for the confirmation every lock asks
#     for again), a second read (granted, the opening still under way), the
#     first `tessaro search` and the first `tessaro --json list`
#   - the opening after an unlock: its processor time once it has finished
#     (the core's processor time stops growing), and how long it took
#   - once the opening has finished: `tessaro --json list`, `tessaro list`
#     and `tessaro search` with a few hits (RUNS times each, median; and the
#     core's processor time per search), `tessaro read` of a hit and a miss
#   - turn by turn (paired, RUNS turns): `tessaro read` against a static
#     hello world (and the same with the shared C library), `pass show` and
#     `keepassxc-cli show`; `tessaro --json list` against `pass ls` and
#     `keepassxc-cli ls -R`: the medians of the ratios of each turn. The
#     peers hold as many entries as the vault (bench/peer_stores.sh); a peer
#     whose first run takes over a second is timed on SLOW_RUNS turns only (3
#     when not given)
#   - the harness's resident memory after the reads and after the list.
# Every figure is printed with the load average over its measurement, and
# with how many confirmations the core asked for meanwhile. Nothing is
# asserted; the figures go to standard output.
set -euo pipefail

items=100000
runs=50
build=""
unlocks=5
slow_runs=3
while getopts "s:n:b:c:k:" opt; do
    case "$opt" in
        s) items="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        c) unlocks="$OPTARG" ;;
        k) slow_runs="$OPTARG" ;;
        *) sed -n '2,30p' "$0" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/peer_stores.sh
source "$root/bench/peer_stores.sh"
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
build="${build:-$root/build/profile}"
tessaro="$build/bin/tessaro"
harness="$build/bin/tessaro-core-harness"
for program in "$tessaro" "$harness"; do
    [[ -x "$program" ]] || { echo "scale.sh: $program is not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tessaro-scale-XXXXXX)"
export TESSARO_DATA_DIR="$work/data" HOME="$work/home" TESSARO_HARNESS_PASSWORD=bench
export TESSARO_CALLER=human
unset CLAUDECODE TESSARO_REMOTE_WAIT_SECS || true
mkdir -p "$TESSARO_DATA_DIR" "$HOME"
harness_pid=""
cleanup() {
    if [[ -n "$harness_pid" ]]; then
        kill "$harness_pid" 2>/dev/null || true
        wait "$harness_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Median wall time of RUNS runs, in microseconds, left in $med; the load
# over them in $load.
median() {
    local samples=() i before
    "$@" > /dev/null 2>&1 || true  # warm the page cache
    before="$(load_now)"
    for ((i = 0; i < runs; i++)); do
        once "$@"
        samples+=("$took")
    done
    median_of "${samples[@]}"
    load="$before -> $(load_now)"
}
rss() { awk '/VmRSS/ {print int($2 / 1024) " MB"}' "/proc/$harness_pid/status"; }
# Confirmations the core asked for so far (the harness prints one line each).
confirms() { grep -c '^confirm ' "$work/events" || true; }

echo "seeding $items items..."
mkfifo "$work/control" "$work/out"
"$harness" --seed "$items" --stdin-control < "$work/control" > "$work/out" &
harness_pid=$!
exec 3> "$work/control" 4< "$work/out"
read -r -t 1800 line <&4 && [[ "$line" == "ready" ]] || { echo "scale.sh: no ready" >&2; exit 1; }
cat <&4 > "$work/events" &

hit="op://Login-00042/password"
second="op://Login-00043/password"
miss="op://Login-0004x/password"

# Waits until the harness has taken the unlock: a read sent before that is
# told the vault is locked and waits for the next probe.
unlocked() {
    local i
    for ((i = 0; i < 2000; i++)); do
        "$tessaro" status 2> /dev/null | grep -q "unlocked: true" && return 0
    done
    echo "scale.sh: the harness did not unlock" >&2
    exit 1
}
relock() {
    echo lock >&3
    quiet
    echo unlock >&3
    unlocked
}
samples_text() { local f; for f in "$@"; do printf '%s ' "$(ms "$f")"; done; }

# Right after an unlock, over several unlocks (one sample says little on a
# loaded machine).
firsts=() seconds=() first_confirms=0 second_confirms=0
load_before="$(load_now)"
for ((cycle = 0; cycle < unlocks; cycle++)); do
    relock
    c0=$(confirms)
    once "$tessaro" read "$hit"
    firsts+=("$took")
    c1=$(confirms)
    once "$tessaro" read "$second"
    seconds+=("$took")
    c2=$(confirms)
    first_confirms=$((first_confirms + c1 - c0))
    second_confirms=$((second_confirms + c2 - c1))
done
load_reads="$load_before -> $(load_now)"
searches=() search_confirms=0
load_before="$(load_now)"
for ((cycle = 0; cycle < unlocks; cycle++)); do
    relock
    c0=$(confirms)
    once "$tessaro" search "Login-0000"
    searches+=("$took")
    search_confirms=$((search_confirms + $(confirms) - c0))
done
load_searches="$load_before -> $(load_now)"
lists=() list_confirms=0
load_before="$(load_now)"
for ((cycle = 0; cycle < unlocks; cycle++)); do
    relock
    c0=$(confirms)
    once "$tessaro" --json list
    lists+=("$took")
    list_confirms=$((list_confirms + $(confirms) - c0))
done
load_lists="$load_before -> $(load_now)"

# The opening after an unlock, once it has finished.
echo lock >&3
quiet
cpu_before=$(cpu_ms)
load_before="$(load_now)"
unlock_at=${EPOCHREALTIME/./}
echo unlock >&3
quiet
opening_cpu=$(($(cpu_ms) - cpu_before))
opening_wall=$((quiet_at - unlock_at))
load_opening="$load_before -> $(load_now)"

# Warm: the opening is over.
c0=$(confirms)
median "$tessaro" read "$hit"
read_hit=$med load_hit=$load
median "$tessaro" read "$miss"
read_miss=$med load_miss=$load
rss_reads=$(rss)
search_cpu_before=$(cpu_ms)
median "$tessaro" search "Login-0000"
search=$med load_search=$load
# The core's processor time per search (the median's runs and its warm-up).
search_cpu=$(( ($(cpu_ms) - search_cpu_before) * 1000 / (runs + 1) ))
hits=$("$tessaro" --json search "Login-0000" | grep -c '"id"' || true)
list_runs=$((runs < 10 ? runs : 10))
saved_runs=$runs
runs=$list_runs
median "$tessaro" --json list
list_json=$med load_json=$load
median "$tessaro" list
list_text=$med load_text=$load
runs=$saved_runs
listed=$("$tessaro" --json list | grep -c '"id"' || true)
rss_list=$(rss)
warm_confirms=$(($(confirms) - c0))

# A static hello world: the floor of starting a process here.
printf '#include <stdio.h>\nint main(void){puts("hello");return 0;}\n' > "$work/hello.c"
gcc -O2 -static -o "$work/hello" "$work/hello.c"
median "$work/hello"
hello=$med load_hello=$load
# With the C library shared, as `tessaro` links it.
gcc -O2 -o "$work/hello_shared" "$work/hello.c"

# The peers, holding as many entries as the vault's generated items.
have_pass="" have_kp=""
if command -v pass > /dev/null && command -v gpg > /dev/null; then
    echo "making a pass store of $items entries..."
    make_pass_store "$work/pass-store" "$items"
    have_pass=1
fi
if command -v keepassxc-cli > /dev/null; then
    echo "making a KeePassXC database of $items entries..."
    make_kdbx "$work/bench.kdbx" "$items" && have_kp=1
fi
kp() { echo bench | keepassxc-cli show -q -s -a Password "$work/bench.kdbx" Login-00042; }
kp_ls() { echo bench | keepassxc-cli ls -q -R "$work/bench.kdbx"; }

# Paired turns: each turn times `tessaro read` and a peer back to back, so a
# load that comes and goes weighs on both sides of each ratio alike. A slow
# peer (over a second on its first run) takes SLOW_RUNS turns. The medians of
# the per-turn ratios, and of each side.
declare -A pair_ratio pair_own pair_turns
pair() {  # NAME TURNS A-COMMAND... -- B-COMMAND...
    local name=$1 turns=$2 turn a=() b=() ra rb
    shift 2
    while [[ $1 != -- ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    once "${b[@]}"
    ((took > 1000000 && slow_runs < turns)) && turns=$slow_runs
    pair_turns[$name]=$turns
    for ((turn = 0; turn < turns; turn++)); do
        once "${a[@]}"
        ra=$took
        once "${b[@]}"
        rb=$took
        pair_ratio[$name]+="$((ra * 10000 / (rb > 0 ? rb : 1))) "
        pair_own[$name]+="$rb "
    done
}
load_before="$(load_now)"
pair read/hello "$runs" "$tessaro" read "$hit" -- "$work/hello"
pair read/hello-shared "$runs" "$tessaro" read "$hit" -- "$work/hello_shared"
[[ -n $have_pass ]] && pair "read/pass show" "$runs" "$tessaro" read "$hit" -- pass show Login-00042
[[ -n $have_kp ]] && pair "read/keepassxc-cli show" "$runs" "$tessaro" read "$hit" -- kp
[[ -n $have_pass ]] && pair "json list/pass ls" "$list_runs" "$tessaro" --json list -- pass ls
[[ -n $have_kp ]] && pair "json list/keepassxc-cli ls -R" "$list_runs" "$tessaro" --json list -- kp_ls
load_pairs="$load_before -> $(load_now)"

echo "items in the vault: $items generated ($runs runs per median; load is 1, 5 and 15 min)"
echo " right after an unlock ($unlocks unlocks each; median, then every sample):"
median_of "${firsts[@]}"
echo "  first read                 $(ms "$med") ms  $(samples_text "${firsts[@]}") ($first_confirms confirmations; load $load_reads)"
median_of "${seconds[@]}"
echo "  second read, granted       $(ms "$med") ms  $(samples_text "${seconds[@]}") ($second_confirms confirmations)"
median_of "${searches[@]}"
echo "  first search               $(ms "$med") ms  $(samples_text "${searches[@]}") ($search_confirms confirmations; load $load_searches)"
median_of "${lists[@]}"
echo "  first --json list          $(ms "$med") ms  $(samples_text "${lists[@]}") ($list_confirms confirmations; load $load_lists)"
echo "  the opening                $(ms "$opening_wall") ms until the core went quiet, $opening_cpu ms of core CPU (user + system, all threads; load $load_opening)"
echo " once the opening has finished ($warm_confirms confirmations):"
echo "  tessaro --json list        $(ms "$list_json") ms  median of $list_runs  ($listed items listed; load $load_json)"
echo "  tessaro list               $(ms "$list_text") ms  median of $list_runs  (load $load_text)"
echo "  tessaro search             $(ms "$search") ms  ($hits hits; load $load_search)"
echo "  core CPU per search        $(ms "$search_cpu") ms  (user + system)"
echo "  tessaro read (hit)         $(ms "$read_hit") ms  median  (load $load_hit)"
echo "  tessaro read (miss)        $(ms "$read_miss") ms  median  (load $load_miss)"
echo "  static hello world         $(ms "$hello") ms  median  (load $load_hello)"
echo " paired, medians of the turns' ratios (load $load_pairs):"
for name in read/hello read/hello-shared "read/pass show" "read/keepassxc-cli show" \
    "json list/pass ls" "json list/keepassxc-cli ls -R"; do
    [[ -n "${pair_turns[$name]:-}" ]] || continue
    # shellcheck disable=SC2086
    median_of ${pair_ratio[$name]}
    r=$med
    # shellcheck disable=SC2086
    median_of ${pair_own[$name]}
    printf '  %-30s %d.%04d  (%d turns; the peer %s ms)\n' "$name" $((r / 10000)) $((r % 10000)) \
        "${pair_turns[$name]}" "$(ms "$med")"
done
echo "  core RSS after reads       $rss_reads"
echo "  core RSS after the list    $rss_list"
