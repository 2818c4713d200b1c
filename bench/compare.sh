#!/bin/sh
# Times kevo-repair beside the usual command-line tools on the same inputs, warm file cache, output
# to /dev/null, and prints throughput, the ratios against the targets, and peak memory.
#
#   bench/compare.sh [path/to/kevo-repair]
#
# Environment: SIZE_MB (default 64), RUNS (default 5), KEEP=1 keeps the generated inputs.
# Needs hyperfine, nkf, iconv, GNU time (/usr/bin/time), base64 and awk.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin/kevo-repair}
size_mb=${SIZE_MB:-64}
runs=${RUNS:-5}

for tool in hyperfine nkf iconv base64 awk sed /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "compare.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "compare.sh: $bin: not built (cmake --build build --target kevo-repair)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kevo-compare.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "inputs kept in $work" >&2
else
    trap 'rm -rf "$work"' EXIT INT TERM
fi
target_bytes=$((size_mb * 1024 * 1024))

# A short letter of the kind that arrives garbled: headers, greetings, a list, a signature.
# JIS X 0208 only, so that iconv can write it as ISO-2022-JP.
cat >"$work/letter.txt" <<'EOF'
From: tanaka@example.co.jp
To: suzuki@example.jp
Subject: 来週の打ち合わせについて
Date: Mon, 7 Dec 2026 10:15:00 +0900

鈴木様

いつもお世話になっております。株式会社サンプルの田中です。
先日はお忙しいところ、貴重なお時間をいただきありがとうございました。

さて、来週の打ち合わせの件でご連絡いたします。
下記の日程でご都合はいかがでしょうか。

  日時：１２月１４日（月）午後２時から４時まで
  場所：弊社本社ビル３階　第二会議室
  議題：新製品の販売計画、見積書の確認、今後の予定

資料は前日までにメールでお送りします。
ご不明な点がございましたら、お気軽にお問い合わせください。
なお、当日は駐車場をご用意しておりますので、お車でお越しください。

以上、よろしくお願い申し上げます。

-- 
田中　太郎 (Taro Tanaka)
株式会社サンプル　営業部
電話：03-1234-5678
EOF

# Text that switches between ASCII and Japanese every few characters, so that escapes are as
# frequent as characters: the hardest case for the base64 JIS repair.
cat >"$work/mixed.txt" <<'EOF'
ID:123の件、v2.1版でOKです。PCはWin11、RAMは16GB、SSDは512GB。
Aさんへ:明日10時にB会議室で、資料No.5とNo.6を確認。URLはhttp://ex.jp/aを参照。
APIのkeyとtokenをmail本文に書かないこと。CSVはUTF-8、改行はCRLFで。
PDF3部、A4で印刷。FAXは03-1234-5678、TELは内線12番へ。
Q&A:Q1はyes、Q2はno、Q3は要確認。DBのbackupは毎日2時。
EOF
sed 's/$/\r/' "$work/mixed.txt" | iconv -f UTF-8 -t ISO-2022-JP >"$work/mixed.iso"

# ISO-2022-JP with CR LF line breaks, as a mail saved on the receiving side.
sed 's/$/\r/' "$work/letter.txt" | iconv -f UTF-8 -t ISO-2022-JP >"$work/letter.iso"
letter_bytes=$(wc -c <"$work/letter.iso")

# repeat FILE COPIES > OUT: whole copies of a letter, so no character is cut at the end.
repeat() {
    awk -v n="$2" 'BEGIN { RS = "\n"; ORS = "\n" } { line[NR] = $0 }
        END { for (i = 0; i < n; i++) for (j = 1; j <= NR; j++) print line[j] }' "$1"
}

echo "generating ${size_mb} MB inputs in $work" >&2
# The same letters escaped and unescaped, so kevo-repair and iconv do the same work.
sed 's/\x1b/=1B/g' "$work/letter.iso" >"$work/letter.jis"
copies=$((target_bytes / $(wc -c <"$work/letter.jis")))
repeat "$work/letter.jis" $copies >"$work/mail.jis"
repeat "$work/letter.iso" $copies >"$work/mail.iso2022"
# Base64 grows the data by 4/3 (plus line breaks): encode three quarters of the size.
repeat "$work/letter.iso" $((target_bytes * 3 / 4 / letter_bytes)) |
    base64 -w 76 | sed 's/$/\r/' >"$work/mail.b64jis"
repeat "$work/mixed.iso" $((target_bytes * 3 / 4 / $(wc -c <"$work/mixed.iso"))) |
    base64 -w 76 | sed 's/$/\r/' >"$work/mixed.b64jis"
head -c $((target_bytes * 3 / 4)) /dev/urandom | base64 -w 76 | sed 's/$/\r/' >"$work/mail.b64bin"

# Warm the file cache.
cat "$work"/mail.* >/dev/null

# time_cmd NAME FILE COMMAND: mean seconds of COMMAND over the runs, into $work/NAME.csv
time_cmd() {
    hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/$1.csv" "$3" \
        >/dev/null 2>&1 || { echo "compare.sh: failed: $3" >&2; exit 1; }
}
mean_of() { awk -F, 'NR == 2 { print $2 }' "$work/$1.csv"; }
# user + system seconds: on a busy machine the fairer figure, though a pipeline's processes add up
# where the wall clock lets them overlap.
cpu_of() { awk -F, 'NR == 2 { print $5 + $6 }' "$work/$1.csv"; }
mb_of() { awk -v b="$(wc -c <"$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
# Peak resident memory of the largest process of COMMAND, in MB.
peak_of() {
    /usr/bin/time -f '%M' -o "$work/peak" sh -c "$1" >/dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}

status=0
# compare LABEL OUR_INPUT OURS THEIR_INPUT THEIRS TARGET_RATIO THEIR_NAME
# The ratio is of the times: both sides repair the same text.
compare() {
    label=$1 ours_in=$2 ours=$3 theirs_in=$4 theirs=$5 goal=$6 theirname=$7
    time_cmd ours "$ours_in" "$ours"
    time_cmd theirs "$theirs_in" "$theirs"
    t_ours=$(mean_of ours)
    t_theirs=$(mean_of theirs)
    peak=$(peak_of "$ours")
    awk -v label="$label" -v mb="$(mb_of "$ours_in")" -v mb2="$(mb_of "$theirs_in")" \
        -v a="$t_ours" -v b="$t_theirs" -v ca="$(cpu_of ours)" -v cb="$(cpu_of theirs)" \
        -v goal="$goal" -v peak="$peak" -v them="$theirname" 'BEGIN {
        ratio = b / a
        printf "%-11s %5.1f MB  kevo-repair %7.1f MB/s  %-24s %7.1f MB/s  %5.2fx (>= %sx) %s  cpu %5.2fx  peak %.1f MB\n",
            label, mb, mb / a, them, mb2 / b, ratio, goal, (ratio >= goal ? "ok  " : "MISS"),
            cb / ca, peak
        if (ratio < goal || peak >= 16) exit 1
    }' || status=1
}

q() { printf "'%s'" "$1"; }
k=$(q "$bin")
echo "runs: $runs, warm cache, output to /dev/null" >&2
b64bin=$work/mail.b64bin jis=$work/mail.jis iso=$work/mail.iso2022 b64jis=$work/mail.b64jis
compare "binary" "$b64bin" "$k binary $(q "$b64bin") >/dev/null" \
    "$b64bin" "base64 -d -i $(q "$b64bin") >/dev/null" 5 "base64 -d -i"
compare "jis" "$jis" "$k jis $(q "$jis") >/dev/null" \
    "$jis" "sed 's/=1B/\\x1b/g' $(q "$jis") | nkf -J -s >/dev/null" 4 "sed | nkf -J -s"
compare "jis" "$jis" "$k jis $(q "$jis") >/dev/null" \
    "$iso" "iconv -f ISO-2022-JP -t CP932 $(q "$iso") >/dev/null" 1.5 "iconv (unescaped)"
compare "base64-jis" "$b64jis" "$k base64-jis $(q "$b64jis") >/dev/null" \
    "$b64jis" "base64 -d -i $(q "$b64jis") | nkf -J -s >/dev/null" 3.5 "base64 -d -i | nkf -J -s"
mixed=$work/mixed.b64jis
compare "base64-jis" "$mixed" "$k base64-jis $(q "$mixed") >/dev/null" \
    "$mixed" "base64 -d -i $(q "$mixed") | nkf -J -s >/dev/null" 3.5 "(mixed) base64 | nkf"
time_cmd sjis "$work/mail.b64bin" "$k base64-sjis $(q "$work/mail.b64bin") >/dev/null"
awk -v mb="$(mb_of "$work/mail.b64bin")" -v a="$(mean_of sjis)" \
    'BEGIN { printf "%-11s %5.1f MB  kevo-repair %7.1f MB/s\n", "base64-sjis", mb, mb / a }'
exit $status
