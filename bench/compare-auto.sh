#!/bin/sh
# Times `kevo-repair auto`, which must find out what happened to the text, beside the explicit
# mode that is told, on the same 64 MB garbled inputs (warm file cache, output to /dev/null);
# prints the speed ratio and the peak memory of auto, checks both write the same bytes.
#
#   bench/compare-auto.sh [path/to/kevo-repair]
#
# Targets: auto at least 0.8 of the explicit mode's speed, and under 16 MB peak memory.
# Environment: SIZE_MB (default 64), RUNS (default 3), KEEP=1 keeps the generated inputs.
# Needs hyperfine, GNU time (/usr/bin/time), base64, awk, sed and cmp.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin/kevo-repair}
fixtures=$here/../tests/fixtures
size_mb=${SIZE_MB:-64}
runs=${RUNS:-3}

for tool in hyperfine base64 awk sed cmp /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "compare-auto.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "compare-auto.sh: $bin: not built (cmake --build build --target kevo-repair)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-compare-auto.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "inputs kept in $work" >&2
else
    trap 'rm -rf "$work"' EXIT INT TERM
fi
target_bytes=$((size_mb * 1024 * 1024))

# repeat FILE BYTES > OUT: whole copies of a letter up to about BYTES, no character cut.
repeat() {
    awk -v n="$(($2 / $(wc -c <"$1")))" 'BEGIN { RS = "\n"; ORS = "\n" } { line[NR] = $0 }
        END { for (i = 0; i < n; i++) for (j = 1; j <= NR; j++) print line[j] }' "$1"
}

echo "generating ${size_mb} MB inputs in $work" >&2
# The committed business letter, in escaped JIS and Shift-JIS, CR LF lines.
cp "$fixtures/letter.jis-escaped.txt" "$work/letter.jis"
sed 's/=1B/\x1b/g' "$work/letter.jis" >"$work/letter.iso"
cp "$fixtures/letter.sjis.txt" "$work/letter.sjis"
repeat "$work/letter.jis" $target_bytes >"$work/mail.jis"
# Base64 grows the data by 4/3 (plus line breaks): encode three quarters of the size.
repeat "$work/letter.iso" $((target_bytes * 3 / 4)) | base64 -w 76 | sed 's/$/\r/' >"$work/mail.b64jis"
repeat "$work/letter.sjis" $((target_bytes * 3 / 4)) | base64 -w 76 | sed 's/$/\r/' >"$work/mail.b64sjis"
cat "$work"/mail.* >/dev/null

time_cmd() {
    hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/$1.csv" "$2" \
        >/dev/null 2>&1 || { echo "compare-auto.sh: failed: $2" >&2; exit 1; }
}
mean_of() { awk -F, 'NR == 2 { print $2 }' "$work/$1.csv"; }
cpu_of() { awk -F, 'NR == 2 { print $5 + $6 }' "$work/$1.csv"; }
mb_of() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
peak_of() {
    /usr/bin/time -f '%M' -o "$work/peak" sh -c "$1" >/dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}
q() { printf "'%s'" "$1"; }

status=0
# compare MODE INPUT: the explicit MODE and auto on INPUT.
compare() {
    mode=$1 in=$2
    explicit="$(q "$bin") $mode $(q "$in")"
    auto="$(q "$bin") auto $(q "$in")"
    sh -c "$explicit" >"$work/out.explicit"
    sh -c "$auto" >"$work/out.auto" 2>"$work/err.auto" || true
    same=same
    cmp -s "$work/out.explicit" "$work/out.auto" || { same=DIFFERENT; status=1; }
    rm -f "$work/out.explicit" "$work/out.auto"
    time_cmd explicit "$explicit >/dev/null"
    time_cmd auto "$auto >/dev/null"
    peak=$(peak_of "$auto >/dev/null")
    peak_explicit=$(peak_of "$explicit >/dev/null")
    awk -v mode="$mode" -v mb="$(mb_of "$in")" -v a="$(mean_of auto)" -v e="$(mean_of explicit)" \
        -v ca="$(cpu_of auto)" -v ce="$(cpu_of explicit)" -v peak="$peak" \
        -v peake="$peak_explicit" -v same="$same" 'BEGIN {
        ratio = e / a
        printf "%-11s %5.1f MB  explicit %7.1f MB/s  auto %7.1f MB/s  %4.2fx (>= 0.8x) %s  cpu %4.2fx  peak %5.1f MB (explicit %.1f; < 16) %s  output %s\n",
            mode, mb, mb / e, mb / a, ratio, (ratio >= 0.8 ? "ok  " : "MISS"), ce / ca,
            peak, peake, (peak < 16 ? "ok" : "MISS"), same
        if (ratio < 0.8 || peak >= 16) exit 1
    }' || status=1
}

echo "runs: $runs, warm cache, output to /dev/null" >&2
compare base64-jis "$work/mail.b64jis"
compare jis "$work/mail.jis"
compare base64-sjis "$work/mail.b64sjis"
exit $status
