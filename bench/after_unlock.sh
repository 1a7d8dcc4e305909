#!/usr/bin/env bash
# The first search and list right after an unlock, against the same once the
# opening has finished, at one vault size:
#
#   bench/after_unlock.sh [-s ITEMS] [-c UNLOCKS] [-b BUILD_DIR] [-q QUERY]
#
# Starts the core harness over ITEMS generated items (100000 when not given)
# from BUILD_DIR (an optimised build with test hooks, preset "profile";
# build/profile when not given). Each of UNLOCKS turns (5 when not given)
# locks, unlocks, waits until `tessaro status` reports it unlocked and times,
# as a whole process, one of `tessaro search QUERY` ("Login-0000" when not
# given), `tessaro --json list` and `tessaro list` (the commands take turns
# being first); then, once the core has gone quiet (the opening is over), the
# same command again: the turn's warm figure. Printed: the median and every
# sample of each, the median of the turns' ratios (first / warm), the hits or
# rows each printed, whether the first output was byte for byte the warm one
# (it must be), and the load over each. Nothing is asserted.
set -euo pipefail

items=100000
unlocks=5
build=""
query="Login-0000"
while getopts "s:c:b:q:" opt; do
    case "$opt" in
        s) items="$OPTARG" ;;
        c) unlocks="$OPTARG" ;;
        b) build="$OPTARG" ;;
        q) query="$OPTARG" ;;
        *) sed -n '2,17p' "$0" >&2; exit 2 ;;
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
    [[ -x "$program" ]] || { echo "after_unlock.sh: $program is not built" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tessaro-after-unlock-XXXXXX)"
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

echo "seeding $items items..."
mkfifo "$work/control" "$work/out"
"$harness" --seed "$items" --stdin-control < "$work/control" > "$work/out" &
harness_pid=$!
exec 3> "$work/control" 4< "$work/out"
read -r -t 1800 line <&4 && [[ "$line" == "ready" ]] || { echo "after_unlock.sh: no ready" >&2; exit 1; }
cat <&4 > "$work/events" &

unlocked() {
    local i
    for ((i = 0; i < 2000; i++)); do
        "$tessaro" status 2> /dev/null | grep -q "unlocked: true" && return 0
    done
    echo "after_unlock.sh: the harness did not unlock" >&2
    exit 1
}
relock() {
    echo lock >&3
    quiet
    echo unlock >&3
    unlocked
}
# The items a command's output names: its lines (text) or ids (JSON).
counted() {
    if [[ $1 == json ]]; then grep -c '"id"' "$work/output" || true; else wc -l < "$work/output"; fi
}

names=(search "json list" list)
declare -A first warm ratio load_of mismatch rows differ
for ((turn = 0; turn < unlocks * 3; turn++)); do
    name=${names[turn % 3]}
    case "$name" in
        search) command=("$tessaro" search "$query") kind=text ;;
        "json list") command=("$tessaro" --json list) kind=json ;;
        list) command=("$tessaro" list) kind=text ;;
    esac
    before="$(load_now)"
    relock
    once_to "$work/output" "${command[@]}"
    cold=$took cold_rows=$(counted $kind)
    mv "$work/output" "$work/first-output"
    quiet
    once_to "$work/output" "${command[@]}"
    hot=$took hot_rows=$(counted $kind)
    first[$name]+="$cold " warm[$name]+="$hot "
    ratio[$name]+="$((cold * 10000 / (hot > 0 ? hot : 1))) "
    load_of[$name]+="[$before -> $(load_now)] "
    rows[$name]=$hot_rows
    [[ $cold_rows == "$hot_rows" ]] || mismatch[$name]+="$cold_rows/$hot_rows "
    cmp -s "$work/first-output" "$work/output" || differ[$name]+="$((turn / 3 + 1)) "
done

echo "items in the vault: $items generated; $unlocks unlocks per command (median, then every sample)"
for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    median_of ${first[$name]}
    f=$med
    # shellcheck disable=SC2086
    median_of ${warm[$name]}
    w=$med
    # shellcheck disable=SC2086
    median_of ${ratio[$name]}
    r=$med
    same="first output = warm output, byte for byte"
    [[ -z "${differ[$name]:-}" ]] || same="FIRST OUTPUT DIFFERS FROM THE WARM ONE in turns ${differ[$name]}"
    printf '  %-10s first %s ms, warm %s ms, first/warm %d.%02d  (%s rows; %s)\n' "$name" \
        "$(ms "$f")" "$(ms "$w")" $((r / 10000)) $((r % 10000 / 100)) "${rows[$name]}" "$same"
    # shellcheck disable=SC2086
    echo "             first: $(for t in ${first[$name]}; do printf '%s ' "$(ms "$t")"; done)"
    # shellcheck disable=SC2086
    echo "             warm:  $(for t in ${warm[$name]}; do printf '%s ' "$(ms "$t")"; done)"
    echo "             load:  ${load_of[$name]}"
    [[ -z "${mismatch[$name]:-}" ]] || echo "             FIRST AND WARM DIFFER (first/warm rows): ${mismatch[$name]}"
done
