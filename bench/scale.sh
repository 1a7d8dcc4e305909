#!/usr/bin/env bash
# A big vault against the real core, side by side with other tools' reads:
#
#   bench/scale.sh [-s ITEMS] [-n RUNS] [-b BUILD_DIR]
#
# Starts the core harness over ITEMS generated items (100000 when not given)
# from BUILD_DIR (an optimised build with test hooks, preset "profile";
# build/profile when not given) and times, each as whole processes:
#   - `tessaro --json list` (every item) and `tessaro search` with a few hits
#     (and the core's processor time per search)
#   - the first `tessaro read` after an unlock (once `tessaro status` reports
#     it unlocked, so the read does not race the unlock itself; the median of
#     five unlocks), and 0.5 s
#     later, and the processor time the core spent on that unlock and the
#     opening
#   - `tessaro read` of a hit and of a miss (RUNS times each, median)
#   - a static hello world (and the same with the shared C library), `pass
#     show` and `keepassxc-cli show` (RUNS times),
#     and the ratios of a read to each, turn by turn (paired)
#   - the harness's resident memory after the reads and after the list.
# Nothing is asserted; the figures go to standard output.
set -euo pipefail

items=100000
runs=50
build=""
while getopts "s:n:b:" opt; do
    case "$opt" in
        s) items="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        *) sed -n '2,17p' "$0" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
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

ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
# Runs the command once and leaves its wall time in microseconds in $took.
# Both this and median run in this shell, never in a command substitution's
# subshell: the core's read grant for a terminal is keyed by the reader's
# parent process, and a new parent for each read would make every read wait
# for a confirmation. The clock is read without a subshell, too.
once() {
    local start end
    start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1 || true
    end=$EPOCHREALTIME
    took=$((${end/./} - ${start/./}))
}
# Median wall time of RUNS runs, in microseconds, left in $med.
median() {
    local samples=() i
    "$@" > /dev/null 2>&1 || true  # warm the page cache
    for ((i = 0; i < runs; i++)); do
        once "$@"
        samples+=("$took")
    done
    mapfile -t sorted < <(printf '%s\n' "${samples[@]}" | sort -n)
    local n=${#sorted[@]}
    med=$(((sorted[(n - 1) / 2] + sorted[n / 2]) / 2))
}
rss() { awk '/VmRSS/ {print int($2 / 1024) " MB"}' "/proc/$harness_pid/status"; }
# The harness's processor time so far (user + system), in milliseconds.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$harness_pid/stat"; }

echo "seeding $items items..."
mkfifo "$work/control" "$work/out"
"$harness" --seed "$items" --stdin-control < "$work/control" > "$work/out" &
harness_pid=$!
exec 3> "$work/control" 4< "$work/out"
read -r -t 1800 line <&4 && [[ "$line" == "ready" ]] || { echo "scale.sh: no ready" >&2; exit 1; }
cat <&4 > /dev/null &

hit="op://Login-00042/password"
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

# The first read after an unlock, over several unlocks (one sample says
# little on a loaded machine): the median and every sample.
firsts=()
for ((cycle = 0; cycle < 5; cycle++)); do
    echo lock >&3; sleep 0.5
    echo unlock >&3; unlocked
    once "$tessaro" read "$hit"
    firsts+=("$took")
done
mapfile -t firsts_sorted < <(printf '%s\n' "${firsts[@]}" | sort -n)
first_now=${firsts_sorted[2]}
first_samples=$(for f in "${firsts[@]}"; do printf '%s ' "$(ms "$f")"; done)
echo lock >&3; sleep 0.5
cpu_before=$(cpu_ms)
echo unlock >&3; sleep 0.5
once "$tessaro" read "$hit"
first_later=$took
# The unlock and the opening of every item (on a loaded machine the wall
# times above stretch; this does not).
opening_cpu=$(($(cpu_ms) - cpu_before))

median "$tessaro" read "$hit"
read_hit=$med
median "$tessaro" read "$miss"
read_miss=$med
rss_reads=$(rss)
search_cpu_before=$(cpu_ms)
median "$tessaro" search "Login-0000"
search=$med
# The core's processor time per search (the median's runs and its warm-up).
search_cpu=$(( ($(cpu_ms) - search_cpu_before) * 1000 / (runs + 1) ))
hits=$("$tessaro" --json search "Login-0000" | grep -c '"id"' || true)
once "$tessaro" --json list
list_json=$took
listed=$("$tessaro" --json list | grep -c '"id"' || true)
once "$tessaro" list
list_text=$took
rss_list=$(rss)

# A static hello world: the floor of starting a process here.
printf '#include <stdio.h>\nint main(void){puts("hello");return 0;}\n' > "$work/hello.c"
gcc -O2 -static -o "$work/hello" "$work/hello.c"
median "$work/hello"
hello=$med
# With the C library shared, as `tessaro` links it.
gcc -O2 -o "$work/hello_shared" "$work/hello.c"

pass_show="n/a (pass not installed)"
if command -v pass > /dev/null; then
    export GNUPGHOME="$work/gnupg" PASSWORD_STORE_DIR="$work/pass"
    mkdir -m 700 -p "$GNUPGHOME"
    gpg --batch --passphrase '' --quick-gen-key bench@example.com default default never 2>/dev/null
    pass init bench@example.com > /dev/null
    echo hunter2 | pass insert -e Private/GitHub > /dev/null
    median pass show Private/GitHub
    pass_show="$(ms "$med") ms"
fi
kp_show="n/a (keepassxc-cli not installed)"
if command -v keepassxc-cli > /dev/null; then
    printf 'bench\nbench\n' | keepassxc-cli db-create -p "$work/bench.kdbx" > /dev/null 2>&1
    printf 'bench\nhunter2\n' | keepassxc-cli add -p "$work/bench.kdbx" GitHub > /dev/null 2>&1
    kp() { echo bench | keepassxc-cli show -q -s -a Password "$work/bench.kdbx" GitHub; }
    median kp
    kp_show="$(ms "$med") ms"
fi

# Paired turns: each turn times a static hello world, `tessaro read` and the
# peers back to back, so a load that comes and goes weighs on both sides of
# each ratio alike. The medians of the per-turn ratios.
ratios() {
    local turn h r out=() p k
    for ((turn = 0; turn < runs; turn++)); do
        once "$work/hello"
        h=$took
        once "$tessaro" read "$hit"
        r=$took
        out+=("read/hello $((r * 1000 / h))")
        once "$work/hello_shared"
        h=$took
        out+=("read/hello-shared $((r * 1000 / h))")
        if [[ -n "${GNUPGHOME:-}" ]]; then
            once pass show Private/GitHub
            p=$took
            out+=("read/pass $((r * 1000 / p))")
        fi
        if declare -F kp > /dev/null; then
            once kp
            k=$took
            out+=("read/keepassxc-cli $((r * 1000 / k))")
        fi
    done
    printf '%s\n' "${out[@]}" | sort -k1,1 -k2,2n | awk '
        { v[$1, ++n[$1]] = $2 }
        END { for (name in n) { m = n[name]; a = v[name, int((m + 1) / 2)]; b = v[name, int(m / 2) + 1];
              printf "    %-20s %.2f  (%d turns)\n", name, (a + b) / 2000, m } }' | sort
}
ratios > "$work/paired"  # in this shell, as the reads above
paired=$(< "$work/paired")

echo "items in the vault: $items ($runs runs per median)"
echo "  tessaro --json list        $(ms "$list_json") ms  ($listed items listed)"
echo "  tessaro list               $(ms "$list_text") ms"
echo "  tessaro search             $(ms "$search") ms  ($hits hits)"
echo "  core CPU per search        $(ms "$search_cpu") ms  (user + system)"
echo "  first read after unlock    $(ms "$first_now") ms  median of 5 unlocks: $first_samples"
echo "  first read, 0.5 s after    $(ms "$first_later") ms"
echo "  core CPU, unlock + opening $opening_cpu ms  (user + system, all threads)"
echo "  tessaro read (hit)         $(ms "$read_hit") ms  median"
echo "  tessaro read (miss)        $(ms "$read_miss") ms  median"
echo "  static hello world         $(ms "$hello") ms  median  (read/hello: $(awk "BEGIN{printf \"%.2f\", $read_hit/$hello}"))"
echo "  pass show                  $pass_show  median"
echo "  keepassxc-cli show         $kp_show  median"
echo "  paired ratios, median of the turns:"
echo "$paired"
echo "  load average at the end    $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  core RSS after reads       $rss_reads"
echo "  core RSS after the list    $rss_list"
