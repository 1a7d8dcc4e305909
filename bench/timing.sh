# Timing helpers of the timed scripts (scale.sh, after_unlock.sh,
# cli_read.sh), sourced by them:
#
#   ms US                   microseconds printed as milliseconds ("12.345")
#   once COMMAND...         runs the command once, its output dropped, and
#                           leaves its wall time in microseconds in $took
#   once_to FILE COMMAND... the same with its output (both streams) in FILE
#   median_of N...          the median of whole numbers, left in $med
#   cpu_ms                  the processor time (user + system, every thread)
#                           of process $harness_pid so far, in milliseconds
#   quiet                   waits until that time stops growing (under 3 ms
#                           in 300 ms: the harness's confirmation poll takes
#                           next to nothing), at most 120 s; leaves in
#                           $quiet_at the time it last grew (EPOCHREALTIME,
#                           microseconds)
#
# Everything that times runs in the calling shell, never in a command
# substitution's subshell: the core's read grant for a terminal is keyed by
# the reader's parent process, and a new parent for each read would make
# every read wait for a confirmation. The clock is read without a subshell,
# too.

# shellcheck shell=bash
# The helpers set the variables they name for their callers, and read
# $harness_pid.
# shellcheck disable=SC2034,SC2154

ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

once_to() {
    local out=$1 start end
    shift
    start=$EPOCHREALTIME
    "$@" > "$out" 2>&1 || true
    end=$EPOCHREALTIME
    took=$((${end/./} - ${start/./}))
}

once() { once_to /dev/null "$@"; }

median_of() {
    local sorted n
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    n=${#sorted[@]}
    med=$(((sorted[(n - 1) / 2] + sorted[n / 2]) / 2))
}

cpu_ms() {
    awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$harness_pid/stat"
}

quiet() {
    local last now i stable=0
    last=$(cpu_ms)
    quiet_at=${EPOCHREALTIME/./}
    for ((i = 0; i < 2400; i++)); do
        sleep 0.05
        now=$(cpu_ms)
        if ((now - last >= 3)); then
            stable=0
            last=$now
            quiet_at=${EPOCHREALTIME/./}
        else
            stable=$((stable + 1))
            ((stable >= 6)) && return 0
        fi
    done
}
