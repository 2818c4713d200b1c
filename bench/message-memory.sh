#!/bin/sh
# Peak memory of kevo-repair on messages whose shape, not size, is what grows: a million tiny
# parts (7 MB), seventy quoted-printable message/rfc822 layers around 20 MB, a 20 MB message in
# an mbox, and a forwarded message (base64 message/rfc822) holding a 15 MB attachment. Each is
# read (auto --to utf-8) and rewritten (auto --message); prints wall seconds and peak resident MB.
#
#   bench/message-memory.sh [path/to/kevo-repair]
#
# Needs python3 and GNU time (/usr/bin/time).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin/kevo-repair}
[ -x "$bin" ] || { echo "message-memory.sh: $bin: not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "message-memory.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 - "$work" <<'PY'
import base64, os, quopri, sys
work = sys.argv[1]
head = b"From: a@example.jp\nSubject: parts\nMIME-Version: 1.0\n"
with open(os.path.join(work, "parts.eml"), "wb") as f:
    f.write(head + b"Content-Type: multipart/mixed; boundary=b\n\n" + b"--b\n\nx\n" * 1000000 +
            b"--b--\n")
m = b"From: a@example.jp\nSubject: inner\n\n" + b"fifteen chars.\n" * (20 * 1024 * 1024 // 15)
for _ in range(70):
    m = (b"Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n" +
         quopri.encodestring(m))
with open(os.path.join(work, "nested.eml"), "wb") as f:
    f.write(b"From: a@example.jp\nSubject: nested\nMIME-Version: 1.0\n" + m)
small = b"From: b@example.jp\nSubject: small\n\nhello\n"
separator = b"From a@example.jp Mon Jan  1 00:00:00 2024\n"
with open(os.path.join(work, "mbox.eml"), "wb") as f:
    f.write(separator + small + b"\n" + separator +
            b"From: a@example.jp\nSubject: large\n\n" + b"fifteen chars.\n" * (20 * 1024 * 1024 // 15) +
            b"\n" + separator + small)
inner = (b"From: a@example.jp\nSubject: attachment\nMIME-Version: 1.0\n"
         b"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nsee the file\n--b\n"
         b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" +
         base64.encodebytes(bytes(range(256)) * (15 * 1024 * 1024 // 256)) + b"--b--\n")
with open(os.path.join(work, "forwarded.eml"), "wb") as f:
    f.write(b"From: f@example.jp\nSubject: forwarded\nMIME-Version: 1.0\n"
            b"Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" +
            base64.encodebytes(inner))
PY

for message in parts nested mbox forwarded; do
    for how in "--to utf-8" "--message"; do
        # shellcheck disable=SC2086 # the options are two words on purpose
        /usr/bin/time -f "%e %M" -o "$work/time" "$bin" auto $how "$work/$message.eml" \
            -o "$work/out" 2>"$work/errors" ||
            { cat "$work/errors" >&2; echo "message-memory.sh: $message: kevo-repair failed" >&2; exit 1; }
        read -r wall kb <"$work/time"
        printf '%-9s %-12s %6ss %6d MB\n' "$message" "$how" "$wall" $((kb / 1024))
    done
done
