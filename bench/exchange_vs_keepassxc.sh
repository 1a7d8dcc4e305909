#!/usr/bin/env bash
# Imports of a 10,000-entry KeePass database and a 10,000-row CSV, and the
# export of 10,000 items, timed for Tessaro's core and for keepassxc-cli on
# the same data in the same run. Run after a release build:
#
#   make build PRESET=release && bench/exchange_vs_keepassxc.sh [build/release]
set -euo pipefail
build="${1:-build/release}"
bench="$build/bin/exchange_bench"
count="${COUNT:-10000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
pw="bench password"

ms() { python3 -c 'import time; print(int(time.time()*1000))'; }

# The same entries as a KeePass XML and as a LastPass CSV.
python3 - "$work" "$count" <<'PY'
import sys, html
work, count = sys.argv[1], int(sys.argv[2])
with open(f"{work}/entries.xml", "w") as x, open(f"{work}/entries.csv", "w") as c:
    x.write('<?xml version="1.0" encoding="UTF-8"?>\n<KeePassFile><Meta><Generator>bench</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>\n')
    c.write("url,username,password,totp,extra,name,grouping,fav\n")
    for i in range(count):
        title, user, pwd, url = f"Site {i}", f"user{i}@example.com", f"p@ss-{i:06d}-xyz", f"https://site{i}.example.com/login"
        notes = f"notes for entry {i} " * 5
        x.write(f'<Entry><String><Key>Title</Key><Value>{title}</Value></String><String><Key>UserName</Key><Value>{user}</Value></String>'
                f'<String><Key>Password</Key><Value ProtectInMemory="True">{html.escape(pwd)}</Value></String>'
                f'<String><Key>URL</Key><Value>{url}</Value></String><String><Key>Notes</Key><Value>{notes}</Value></String></Entry>\n')
        c.write(f'{url},{user},{pwd},,"{notes}",{title},Group {i % 20},0\n')
    x.write("</Group></Root></KeePassFile>\n")
PY

printf '%s\t%s\t%s\n' "what" "items" "ms"
t0=$(ms)
printf '%s\n%s\n' "$pw" "$pw" | keepassxc-cli import -q -p -t 100 "$work/entries.xml" "$work/entries.kdbx" >/dev/null 2>&1
printf 'keepassxc-cli import xml->kdbx\t%s\t%s\n' "$count" "$(( $(ms) - t0 ))"

"$bench" import-kdbx "$work/entries.kdbx" "$pw"
"$bench" import-csv "$work/entries.csv"

t0=$(ms)
printf '%s\n' "$pw" | keepassxc-cli export -q -f xml "$work/entries.kdbx" >"$work/export.xml" 2>/dev/null
printf 'keepassxc-cli export xml\t%s\t%s\n' "$count" "$(( $(ms) - t0 ))"
t0=$(ms)
printf '%s\n' "$pw" | keepassxc-cli export -q -f csv "$work/entries.kdbx" >"$work/export.csv" 2>/dev/null
printf 'keepassxc-cli export csv\t%s\t%s\n' "$count" "$(( $(ms) - t0 ))"
"$bench" export "$count"
