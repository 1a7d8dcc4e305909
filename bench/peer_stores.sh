# Stores of other password managers holding as many entries as the Tessaro
# vault they are compared with, sourced by cli_read.sh and scale.sh. The
# entries follow the core harness's generated items: "Login-i" with
# user-i@example.com / pw-i-secret at https://site-i.example.com, "Note-i"
# every fifth (five digits, 1-based).
#
#   make_pass_store DIR ENTRIES   a `pass` store (GNUPGHOME and
#                                 PASSWORD_STORE_DIR are set to DIR/…)
#   make_kdbx FILE ENTRIES        a KeePassXC database, password "bench",
#                                 the quickest key derivation it allows
#   load_now                      the load averages, for every figure printed
#
# A `pass` store is one file an entry: the one read is encrypted for real,
# the others are copies of one encrypted file under their own names (a
# `pass show` decrypts only its file; `pass ls` walks every name).

peer_number() { printf '%05d' "$1"; }

# The entry of item i: "Note-i" every fifth, else "Login-i".
peer_title() {
    if (($1 % 5 == 0)); then echo "Note-$(peer_number "$1")"; else echo "Login-$(peer_number "$1")"; fi
}

make_pass_store() {
    local dir="$1" entries="$2"
    export GNUPGHOME="$dir/gnupg" PASSWORD_STORE_DIR="$dir/pass"
    mkdir -m 700 -p "$GNUPGHOME"
    gpg --batch --passphrase '' --quick-gen-key bench@example.com default default never 2> /dev/null
    pass init bench@example.com > /dev/null
    echo "pw-template-secret" | pass insert -e template > /dev/null
    python3 - "$PASSWORD_STORE_DIR" "$entries" << 'EOF'
import os, shutil, sys
store, entries = sys.argv[1], int(sys.argv[2])
template = os.path.join(store, "template.gpg")
for i in range(1, entries + 1):
    name = ("Note-%05d" if i % 5 == 0 else "Login-%05d") % i
    shutil.copyfile(template, os.path.join(store, name + ".gpg"))
os.remove(template)
EOF
    # The entry read, encrypted for real.
    echo "pw-00042-secret" | pass insert -f -e Login-00042 > /dev/null
}

make_kdbx() {
    local file="$1" entries="$2" xml
    xml="$(mktemp --suffix=.xml)"
    python3 - "$xml" "$entries" << 'EOF'
import base64, sys, uuid
from xml.sax.saxutils import escape
path, entries = sys.argv[1], int(sys.argv[2])
def u():
    return base64.b64encode(uuid.uuid4().bytes).decode()
def field(key, value, protect=False):
    attr = ' ProtectInMemory="True"' if protect else ""
    return "<String><Key>%s</Key><Value%s>%s</Value></String>" % (key, attr, escape(value))
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<KeePassFile><Meta>'
              '<Generator>bench</Generator><DatabaseName>bench</DatabaseName></Meta><Root>'
              '<Group><UUID>%s</UUID><Name>Root</Name>' % u())
    for i in range(1, entries + 1):
        n = "%05d" % i
        out.write("<Entry><UUID>%s</UUID>" % u())
        if i % 5 == 0:
            out.write(field("Title", "Note-" + n) + field("Notes", "note number " + n))
        else:
            out.write(field("Title", "Login-" + n) + field("UserName", "user-%s@example.com" % n) +
                      field("Password", "pw-%s-secret" % n, True) +
                      field("URL", "https://site-%s.example.com" % n))
        out.write("</Entry>\n")
    out.write("</Group></Root></KeePassFile>\n")
EOF
    # The quickest key derivation it takes, so that its figures are its
    # reading of the entries rather than its derivation.
    printf 'bench\nbench\n' | keepassxc-cli import -q -p -t 100 "$xml" "$file" > /dev/null 2>&1
    rm -f "$xml"
    [[ -s "$file" ]]
}

load_now() { cut -d' ' -f1-3 /proc/loadavg; }
