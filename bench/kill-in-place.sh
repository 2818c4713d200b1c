#!/bin/sh
# kevo-repair auto --message --in-place killed with SIGKILL at random moments over two mboxes, one
# with a single link (replaced by rename) and one with two (written in place), then every file
# checked: it holds the old content or the new, or (the file written in place only) part of the
# new, which the next run, started from another folder, names together with a backup holding all
# of it. Prints the counts.
#
#   bench/kill-in-place.sh [path/to/kevo-repair]
#
# Environment: TRIES (default 200), COUNT (messages per mbox, default 400), AS_USER=1 runs
# kevo-repair as the ordinary user 65534 (needs root and setpriv). Needs python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:-$here/../build/bin/kevo-repair}")" && pwd)/$(basename "${1:-kevo-repair}")
tries=${TRIES:-200}
count=${COUNT:-400}
[ -x "$bin" ] || { echo "kill-in-place.sh: $bin: not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
chmod 755 "$work"
as_user=
[ "${AS_USER:-0}" = 1 ] && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
run_as() {
    if [ "${AS_USER:-0}" = 1 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}

python3 "$here/make-archive.py" "$work/src" --count "$count" >/dev/null 2>&1
python3 - "$work/src/cur" "$work/old.mbox" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
with open(out, "wb") as f:
    for name in sorted(os.listdir(src)):
        body = open(os.path.join(src, name), "rb").read().replace(b"\r\n", b"\n")
        body = b"\n".join(b">" + l if l.startswith(b"From ") else l for l in body.split(b"\n"))
        f.write(b"From kevo@example.jp Mon Dec  7 10:15:00 2026\n" + body.rstrip(b"\n") + b"\n\n")
PY

# The new content, from a run left to finish; and how long a run takes.
mkdir -p "$work/ref"
cp "$work/old.mbox" "$work/ref/a.mbox"
start=$(date +%s%N)
XDG_STATE_HOME="$work/ref/state" "$bin" auto --message --in-place "$work/ref/a.mbox" 2>/dev/null
ms=$(( ($(date +%s%N) - start) / 1000000 ))
cp "$work/ref/a.mbox" "$work/new.mbox"
echo "mbox of $count messages, $(wc -c <"$work/old.mbox") bytes; an uninterrupted run takes $ms ms" >&2

single_old=0 single_new=0 single_bad=0
linked_old=0 linked_new=0 linked_warned=0 linked_bad=0
i=0
while [ "$i" -lt "$tries" ]; do
    i=$((i + 1))
    t="$work/t"
    rm -rf "$t"
    mkdir -p "$t/m" "$t/state" "$t/elsewhere"
    cp "$work/old.mbox" "$t/m/single.mbox"
    cp "$work/old.mbox" "$t/m/linked.mbox"
    ln "$t/m/linked.mbox" "$t/m/linked-second-name"
    [ "${AS_USER:-0}" = 1 ] && chown -R 65534:65534 "$t"
    delay=$(awk -v ms="$ms" -v s="$i" 'BEGIN { srand(s); printf "%.3f", rand() * ms * 3 / 1000 }')
    # setpriv executes kevo-repair in its own process, so the pid is kevo-repair's either way.
    cd "$t/m"
    env XDG_STATE_HOME="$t/state" $as_user "$bin" auto --message --in-place -j 2 \
        single.mbox linked.mbox 2>/dev/null &
    pid=$!
    cd "$work"
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    if cmp -s "$t/m/single.mbox" "$work/old.mbox"; then single_old=$((single_old + 1))
    elif cmp -s "$t/m/single.mbox" "$work/new.mbox"; then single_new=$((single_new + 1))
    else single_bad=$((single_bad + 1)); echo "try $i: single.mbox neither old nor new" >&2; fi

    if cmp -s "$t/m/linked.mbox" "$work/old.mbox"; then linked_old=$((linked_old + 1))
    elif cmp -s "$t/m/linked.mbox" "$work/new.mbox"; then linked_new=$((linked_new + 1))
    else
        # Part written: the next run, from another folder, must name it and a complete backup.
        said=$(cd "$t/elsewhere" && XDG_STATE_HOME="$t/state" run_as "$bin" jis -o /dev/null /dev/null 2>&1 || true)
        backup=$(printf '%s\n' "$said" | sed -n "s|^kevo-repair: $t/m/linked.mbox: a save was interrupted while writing this file; its complete new content is in ||p")
        if [ -n "$backup" ] && cmp -s "$backup" "$work/new.mbox"; then
            linked_warned=$((linked_warned + 1))
        else
            linked_bad=$((linked_bad + 1)); echo "try $i: linked.mbox part written, not named: $said" >&2
        fi
    fi
done
echo "$tries kills$([ "${AS_USER:-0}" = 1 ] && echo " as user 65534"):"
echo "  single link: $single_old old, $single_new new, $single_bad neither"
echo "  two links:   $linked_old old, $linked_new new, $linked_warned part written and named with a complete backup, $linked_bad neither"
[ "$single_bad" = 0 ] && [ "$linked_bad" = 0 ]
