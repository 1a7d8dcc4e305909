#!/usr/bin/env bash
# Importing 10,000 entries through the import and export page (the real window's page over the
# real core, offscreen): a KeePass database and a browser CSV of the same entries, each from the
# user's last click to the result, with the longest time the window's event loop stood still and
# the progress updates it showed; and keepassxc-cli importing the same entries in the same run.
#
#   cmake --preset profile && cmake --build build/profile --target import_page_bench
#   bench/import_page_vs_keepassxc.sh [build/profile]
set -euo pipefail
build="${1:-build/profile}"
bench="$build/bench/import_page_bench"
count="${COUNT:-10000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
pw="bench password"

ms() { python3 -c 'import time; print(int(time.time()*1000))'; }

python3 - "$work" "$count" <<'PY'
import sys, html, csv
work, count = sys.argv[1], int(sys.argv[2])
with open(f"{work}/entries.xml", "w") as x, open(f"{work}/entries.csv", "w", newline="") as c:
    x.write('<?xml version="1.0" encoding="UTF-8"?>\n<KeePassFile><Meta><Generator>bench</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>\n')
    w = csv.writer(c)
    w.writerow(["name", "url", "username", "password", "note"])
    for i in range(count):
        title, user, pwd, url = f"Site {i}", f"user{i}@example.com", f"p@ss-{i:06d}-xyz", f"https://site{i}.example.com/login"
        notes = f"notes for entry {i} " * 5
        x.write(f'<Entry><String><Key>Title</Key><Value>{title}</Value></String><String><Key>UserName</Key><Value>{user}</Value></String>'
                f'<String><Key>Password</Key><Value ProtectInMemory="True">{html.escape(pwd)}</Value></String>'
                f'<String><Key>URL</Key><Value>{url}</Value></String><String><Key>Notes</Key><Value>{notes}</Value></String></Entry>\n')
        w.writerow([title, url, user, pwd, notes])
    x.write("</Group></Root></KeePassFile>\n")
PY

t0=$(ms)
printf '%s\n%s\n' "$pw" "$pw" | keepassxc-cli import -q -p "$work/entries.xml" "$work/entries.kdbx" >/dev/null 2>&1
printf 'keepassxc-cli import (KeePass XML -> .kdbx)\t%s entries\t%s ms\n' "$count" "$(( $(ms) - t0 ))"
"$bench" kdbx "$work/entries.kdbx" "$pw"
"$bench" csv "$work/entries.csv"
