#!/bin/sh
# The README's commands for splitting an archive across machines, run with local workers (-S :):
# an mbox through parallel --pipe must come back exactly as one kevo-repair run writes it, and a
# Maildir sent file by file must come back with the same files.
#   parallel_test.sh KEVO_REPAIR FIXTURES_DIR
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixtures=$2
command -v parallel >/dev/null 2>&1 || { echo "GNU parallel is not installed: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# An mbox of 16 messages: the fixtures in turn, LF line ends.
i=0
while [ $i -lt 4 ]; do
    for f in "$fixtures"/*.eml; do
        printf 'From sender%d@example.jp Mon Dec  7 10:15:00 2026\n' $i >>"$work/in.mbox"
        tr -d '\r' <"$f" >>"$work/in.mbox"
        printf '\n' >>"$work/in.mbox"
    done
    i=$((i + 1))
done

"$bin" auto --message - <"$work/in.mbox" >"$work/direct.mbox" 2>/dev/null
parallel --will-cite --pipe --block 2k --recend '\n\n' --recstart 'From ' --keep-order \
    -S : "$bin" auto --message - <"$work/in.mbox" >"$work/parallel.mbox" 2>/dev/null
cmp "$work/direct.mbox" "$work/parallel.mbox"
[ "$(grep -c '^From sender' "$work/parallel.mbox")" -eq 16 ]

mkdir -p "$work/Maildir/cur" "$work/Maildir/new" "$work/Maildir/tmp"
for f in "$fixtures"/*.eml; do
    cp "$f" "$work/Maildir/cur/$(basename "$f"):2,S"
done
(cd "$work/Maildir" && find cur new -type f | parallel --will-cite -S : --transferfile {} \
    --return repaired/{} --cleanup "$bin" auto --message --output-dir repaired {} 2>/dev/null)
"$bin" auto --message --output-dir "$work/direct" "$work/Maildir/cur" 2>/dev/null
for f in "$fixtures"/*.eml; do
    cmp "$work/Maildir/repaired/cur/$(basename "$f"):2,S" "$work/direct/cur/$(basename "$f"):2,S"
done
echo "parallel: mbox and Maildir split across workers match one run"
