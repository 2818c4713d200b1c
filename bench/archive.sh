#!/bin/sh
# Throughput on a whole archive: kevo-repair auto --message --output-dir over a generated Maildir
# of mixed Japanese mail, beside a Python script doing the same with the email package, both on
# the same number of cores. Prints wall time, messages per second, CPU time, peak memory and the
# ratio.
#
#   bench/archive.sh [path/to/kevo-repair]
#
# Environment: COUNT (default 10000 messages), JOBS (default 2), KEEP=1 keeps the files.
# Needs python3 and GNU time (/usr/bin/time).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin/kevo-repair}
count=${COUNT:-10000}
jobs=${JOBS:-2}
[ -x "$bin" ] || { echo "archive.sh: $bin: not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "archive.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-archive.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "files kept in $work" >&2
else
    trap 'rm -rf "$work"' EXIT INT TERM
fi

python3 "$here/make-archive.py" "$work/in" --count "$count" >&2

# One line per run: wall seconds, user+system seconds, peak resident KB.
measure() {
    name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@"
    read -r wall user sys rss <"$work/time"
    cpu=$(echo "$user $sys" | awk '{ printf "%.2f", $1 + $2 }')
    rate=$(echo "$count $wall" | awk '{ printf "%.0f", ($2 > 0 ? $1 / $2 : 0) }')
    printf '%-8s %8.2f s wall %8s s cpu %8s msg/s %8d KB peak\n' "$name" "$wall" "$cpu" "$rate" "$rss"
    echo "$wall" >"$work/$name.wall"
    echo "$cpu" >"$work/$name.cpu"
}

measure kevo "$bin" auto --message -j "$jobs" --output-dir "$work/kevo" "$work/in" 2>"$work/kevo.log" ||
    { tail -5 "$work/kevo.log" >&2; exit 1; }
measure python python3 "$here/archive-python.py" "$work/in" "$work/python" "$jobs"

awk -v k="$(cat "$work/kevo.wall")" -v p="$(cat "$work/python.wall")" \
    -v kc="$(cat "$work/kevo.cpu")" -v pc="$(cat "$work/python.cpu")" 'BEGIN {
    printf "kevo is %.1fx faster by wall time, %.1fx by CPU time (target: 10x)\n",
           p / (k > 0 ? k : 0.01), pc / (kc > 0 ? kc : 0.01) }'
tail -n +1 "$work/kevo.log" | grep -v '^kevo-repair: attachment' | tail -12 >&2
