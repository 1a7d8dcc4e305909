#!/usr/bin/env bash
# tessaro-desktop beside KeePassXC (the Debian package) on one X server, with the same number of
# entries in each:
#
#   bench/desktop_vs_keepassxc.sh [-s ITEMS] [-n RUNS] [-b BUILD_DIR]
#
# BUILD_DIR is an optimised build with test hooks (preset "profile"; build/profile when not
# given). A Tessaro vault with ITEMS generated items (10000 when not given) is made with the
# core harness, and a KeePass database with ITEMS entries with keepassxc-cli. Then, as whole
# processes, each figure the median of RUNS runs (10 when not given):
#   - cold start to the first visible window: tessaro-desktop on its vault (the unlock page)
#     and keepassxc on its database (the unlock screen), run in turn;
#   - lock to every item gone from the window: the desktop unlocked with a confirmation dialog
#     open, locked through its control socket, until the window shows neither list nor dialog;
#   - resident memory with every item loaded: tessaro-desktop unlocked and listing ITEMS items,
#     keepassxc with the database open.
# Nothing is asserted; the figures go to standard output. Needs Xvfb, xdotool, keepassxc.
set -euo pipefail

items=10000
runs=10
build=""
while getopts "s:n:b:" opt; do
    case "$opt" in
        s) items="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${build:-$root/build/profile}" && pwd)"
desktop="$build/bin/tessaro-desktop"
harness="$build/bin/tessaro-core-harness"
tessaro="$build/bin/tessaro"
for program in "$desktop" "$harness" "$tessaro" /usr/bin/keepassxc /usr/bin/keepassxc-cli \
    /usr/bin/Xvfb /usr/bin/xdotool; do
    [[ -x "$program" ]] || { echo "desktop_vs_keepassxc.sh: $program is missing" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tessaro-desktop-bench-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# One X server for the whole run.
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
export TESSARO_API_BASE="http://127.0.0.1:9"  # nothing leaves the machine
# No session bus: secure storage answers "unavailable" at once instead of waiting for a keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -p "$HOME"
password="bench password"

now_us() { echo "${EPOCHREALTIME/./}"; }
ms() { printf '%d.%d' $(($1 / 1000)) $((($1 % 1000) / 100)); }
median() { sort -n | awk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
# One request line to a local socket; prints the answer line.
ask() {
    python3 - "$1" "$2" << 'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(20)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
out = b""
while not out.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    out += chunk
print(out.decode().strip())
PY
}
window_shown() { xdotool search --onlyvisible --name "$1" > /dev/null 2>&1; }

# ---- the data: ITEMS items in each program
echo "making $items items for each program..."
export TESSARO_DATA_DIR="$work/tessaro-data"
mkdir -p "$TESSARO_DATA_DIR" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
mkfifo "$work/control" "$work/out"
TESSARO_HARNESS_PASSWORD="$password" "$harness" --seed "$items" --stdin-control --locked \
    < "$work/control" > "$work/out" &
harness_pid=$!
exec 3> "$work/control" 4< "$work/out"
read -r -t 1800 line <&4 && [[ "$line" == "ready" ]] || { echo "no ready from the harness" >&2; exit 1; }
echo quit >&3
wait "$harness_pid" 2>/dev/null || true
exec 3>&- 4<&-

python3 - "$work/entries.xml" "$items" << 'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as x:
    x.write('<?xml version="1.0" encoding="UTF-8"?>\n<KeePassFile><Meta><Generator>bench</Generator>'
            '</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>\n')
    for i in range(1, count + 1):
        x.write(f'<Entry><String><Key>Title</Key><Value>Login-{i:05d}</Value></String>'
                f'<String><Key>UserName</Key><Value>user-{i}@example.com</Value></String>'
                f'<String><Key>Password</Key><Value ProtectInMemory="True">pw-{i}-secret</Value></String>'
                f'<String><Key>URL</Key><Value>https://site{i}.example.com/login</Value></String></Entry>\n')
    x.write("</Group></Root></KeePassFile>\n")
PY
printf '%s\n%s\n' "$password" "$password" |
    keepassxc-cli import -q -p -t 100 "$work/entries.xml" "$work/entries.kdbx" > /dev/null 2>&1
# No first-start questions from KeePassXC.
mkdir -p "$XDG_CONFIG_HOME/keepassxc"
printf '[General]\nConfigVersion=2\nUpdateCheckMessageShown=true\n[GUI]\nCheckForUpdates=false\nShowTrayIcon=false\n' \
    > "$XDG_CONFIG_HOME/keepassxc/keepassxc.ini"

start_desktop() {
    "$desktop" "$@" > "$work/desktop.log" 2>&1 &
    desktop_pid=$!
    pids+=("$desktop_pid")
}
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    while window_shown "$2"; do sleep 0.01; done
}
# Starts the command, waits for its window named NAME; prints microseconds.
first_window() {
    local name="$1" start end pid
    shift
    start=$(now_us)
    "$@" > /dev/null 2>&1 &
    pid=$!
    until window_shown "$name"; do
        kill -0 "$pid" 2> /dev/null || { echo "$1 ended before showing a window" >&2; exit 1; }
        sleep 0.002
    done
    end=$(now_us)
    stop "$pid" "$name"
    echo $((end - start))
}

# ---- cold start
: > "$work/start-tessaro"
: > "$work/start-keepassxc"
for ((i = 0; i < runs; i++)); do
    first_window Tessaro "$desktop" >> "$work/start-tessaro"
    first_window KeePassXC keepassxc "$work/entries.kdbx" >> "$work/start-keepassxc"
done
start_tessaro=$(median < "$work/start-tessaro")
start_keepassxc=$(median < "$work/start-keepassxc")

# ---- tessaro-desktop unlocked: memory with every item, then lock timings
export TESSARO_DESKTOP_CONTROL="$work/control.sock" TESSARO_APP_PROBE="$work/probe.sock"
export TESSARO_CALLER=human
start_desktop
until [[ -S "$TESSARO_APP_PROBE" ]] && [[ "$(ask "$TESSARO_APP_PROBE" ready 2>/dev/null)" == yes ]]; do
    sleep 0.05
done
wait_listed() {
    local listed=""
    for _ in $(seq 600); do
        listed="$(ask "$TESSARO_APP_PROBE" "count all")"
        [[ "$listed" =~ ^[0-9]+$ ]] && ((listed >= items)) && { echo "$listed"; return; }
        sleep 0.1
    done
    echo "the window never listed $items items (last: $listed)" >&2
    exit 1
}
[[ "$(ask "$TESSARO_DESKTOP_CONTROL" "unlock $password")" == ok ]]
listed_tessaro=$(wait_listed)
sleep 3
rss_tessaro=$(rss_mb "$desktop_pid")

: > "$work/lock"
for ((i = 0; i < runs; i++)); do
    [[ "$(ask "$TESSARO_DESKTOP_CONTROL" state)" == unlocked ]] ||
        ask "$TESSARO_DESKTOP_CONTROL" "unlock $password" > /dev/null
    wait_listed > /dev/null
    # A read from the command line opens its confirmation dialog.
    "$tessaro" read op://Login-00042/password > /dev/null 2>&1 &
    reader=$!
    until [[ "$(ask "$TESSARO_APP_PROBE" dialog)" != none ]]; do sleep 0.02; done
    python3 - "$TESSARO_DESKTOP_CONTROL" "$TESSARO_APP_PROBE" >> "$work/lock" << 'PY'
import socket, sys, time
def conn(path):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    return s.makefile("rw")
control, probe = conn(sys.argv[1]), conn(sys.argv[2])
def ask(f, line):
    f.write(line + "\n")
    f.flush()
    return f.readline().strip()
start = time.monotonic()
ask(control, "lock")
while ask(probe, "count all") != "none" or ask(probe, "dialog") != "none":
    pass
print(int((time.monotonic() - start) * 1e6))
PY
    wait "$reader" 2>/dev/null || true
done
lock_tessaro=$(median < "$work/lock")
ask "$TESSARO_DESKTOP_CONTROL" quit > /dev/null || true
wait "$desktop_pid" 2>/dev/null || true

# ---- keepassxc with the database open
keepassxc "$work/entries.kdbx" > /dev/null 2>&1 &
kp_pid=$!
pids+=("$kp_pid")
# Its unlock screen takes the password as typed keys.
until window_shown 'Locked\] - KeePassXC'; do sleep 0.05; done
kp_win=$(xdotool search --onlyvisible --name 'Locked\] - KeePassXC' | head -1)
xdotool windowfocus --sync "$kp_win" > /dev/null 2>&1 || true
xdotool type --window "$kp_win" --delay 5 "$password"
xdotool key --window "$kp_win" Return
for _ in $(seq 600); do
    title="$(xdotool search --onlyvisible --name KeePassXC getwindowname 2>/dev/null | head -1 || true)"
    [[ "$title" == *entries* && "$title" != *Locked* ]] && break
    sleep 0.1
done
sleep 3
rss_keepassxc=$(rss_mb "$kp_pid")
stop "$kp_pid" KeePassXC

echo "items: $listed_tessaro listed by tessaro-desktop, $items entries in KeePassXC ($runs runs per median)"
echo "  cold start to the first window   tessaro-desktop $(ms "${start_tessaro%.*}") ms   keepassxc $(ms "${start_keepassxc%.*}") ms"
echo "  lock to list and dialog gone     tessaro-desktop $(ms "${lock_tessaro%.*}") ms"
echo "  resident memory, all items open  tessaro-desktop ${rss_tessaro} MB   keepassxc ${rss_keepassxc} MB"
