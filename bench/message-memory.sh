#!/bin/sh
# Peak memory of kevo-repair on messages whose shape, not size, is what grows: a million tiny
# parts (7 MB) and seventy quoted-printable message/rfc822 layers around 20 MB. Each is read
# (auto --to utf-8) and rewritten (auto --message); prints wall seconds and peak resident MB.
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
import os, quopri, sys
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
PY

for message in parts nested; do
    for how in "--to utf-8" "--message"; do
        # shellcheck disable=SC2086 # the options are two words on purpose
        /usr/bin/time -f "%e %M" -o "$work/time" "$bin" auto $how "$work/$message.eml" \
            -o "$work/out" || { echo "message-memory.sh: $message: kevo-repair failed" >&2; exit 1; }
        read -r wall kb <"$work/time"
        printf '%-7s %-12s %6ss %6d MB\n' "$message" "$how" "$wall" $((kb / 1024))
    done
done
