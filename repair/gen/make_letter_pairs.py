#!/usr/bin/env python3
"""Writes repair/LetterPairs.inc: how often each letter follows another in the languages that
mail wrote in single-byte charsets (Windows-1252, Windows-1250, ISO-8859-2, Windows-1251, KOI8-R,
ISO-8859-7).

Usage: make_letter_pairs.py [MAN_ROOT [CLDR_MAIN_DIR]] > repair/LetterPairs.inc
MAN_ROOT defaults to /usr/share/man (the Debian packages manpages-cs, -da, -de, -el, -es, -fi,
-fr, -hu, -id, -it, -mk, -nb, -nl, -pl, -pt-br, -ro, -ru, -sr, -sv, -uk and manpages for
English); CLDR_MAIN_DIR to /usr/share/unicode/cldr/common/main (unicode-cldr-core), whose names
of languages, countries and units stand in for running text where no pages are packaged. Run by
hand when the table should change; the build never runs it.

Only the pages whose path hashes even are read: the others are kept to check the table on text
it was not made from (--check). The sister sets read the same bytes as different letters that
each some language writes (Hungarian "ő" is "õ" in Windows-1252, Czech "ž" is "ľ"): which of them
reads as a language, letter after letter, tells the set.

The text is reduced as the diagnosis reduces it: letters in small form (Greek without its
accents), any other character beyond ASCII as a sign "#", and a run of anything else (spaces,
figures, ASCII signs) as one gap " ". A letter beyond ASCII that a language's text holds only
in a few names is left out of its rows.

Each row is a language (the Cyrillic ones share one model: the sets tell Cyrillic from Cyrillic
misread, not Russian from Serbian), a cost in bits (-log2 of how often the second symbol follows
the first) and the pairs that cost it. A pair that is missing costs more than any listed; pairs
of ASCII letters are listed only while common, as they only tell the languages apart.
"""
import argparse
import collections
import gzip
import math
import pathlib
import re
import sys
import xml.etree.ElementTree as ET
import zlib

# language: the folders of its pages under MAN_ROOT (none: CLDR's names alone).
LANGUAGES = {
    "af": [], "ca": [], "cs": ["cs"], "da": ["da"], "de": ["de"], "en": ["man1", "man8"],
    "es": ["es"], "et": [], "eu": [], "fi": ["fi"], "fo": [], "fr": ["fr"], "ga": [], "gl": [],
    "hr": ["hr"], "hu": ["hu"], "id": ["id"], "is": [], "it": ["it"], "lb": [], "nl": ["nl"],
    "no": ["nb"], "pl": ["pl"], "pt": ["pt", "pt_BR"], "ro": ["ro"], "sk": [], "sl": ["sl"],
    "sq": [], "sv": ["sv"], "el": ["el"],
    "cyrl": ["ru", "uk", "sr", "mk"],
}
# CLDR's files for a row (the Cyrillic row takes Bulgarian and Belarusian from CLDR alone).
CLDR = {"cyrl": ["ru", "uk", "sr", "mk", "bg", "be"]}
# Each page folder and CLDR file gives at most this much text, so no one source outweighs the
# rest of its row.
MAX_CHARS = 1_500_000
MIN_COUNT = 3       # pairs seen fewer times are left out as noise
MIN_SHARE = 2e-5    # of the symbols, for a letter beyond ASCII to be the language's
MAX_COST = 15       # bits; rarer pairs are left out
MAX_ASCII_COST = 5  # pairs of ASCII symbols are listed only up to this cost
GAP = " "
SIGN = "#"
# Greek capitals drop their accents ("ΑΡΧΕΙΟ" is "αρχείο"): Greek letters are read without them.
GREEK_PLAIN = dict(zip("άέήίόύώϊϋΐΰ", "αεηιουωιυιυ"))

ESCAPES = re.compile(r"\\(\".*|f[BIRPC1-4]|f\(..|f\[[^]]*\]|\(..|\[[^]]*\]|\*\(..|\*\[[^]]*\]|"
                     r"\*.|s[-+]?\d|[-&e,/|^0~:%cdu ])")


def prose(roff):
    for line in roff.splitlines():
        if line.startswith((".\\\"", "'\\\"")):
            continue
        if line.startswith((".", "'")):
            # Requests that carry text keep their arguments (.SH NAME, .B ls); the rest go.
            m = re.match(r"[.'](SH|SS|B|I|BR|IR|RB|RI|BI|IB|TP|IP|SM|SB)\s+(.*)", line)
            if not m:
                continue
            line = m.group(2).replace('"', "")
        yield ESCAPES.sub("", line)


def in_half(rel: str, half: int) -> bool:
    return zlib.crc32(rel.encode()) % 2 == half


def page_text(root: pathlib.Path, half: int) -> str:
    out, size = [], 0
    for path in sorted(root.rglob("*.gz")):
        if path.is_symlink() or not in_half(str(path.relative_to(root)), half):
            continue
        try:
            roff = gzip.decompress(path.read_bytes()).decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for line in prose(roff):
            out.append(line)
            size += len(line) + 1
        if size >= MAX_CHARS:
            break
    return "\n".join(out)[:MAX_CHARS]


def cldr_text(path: pathlib.Path) -> str:
    if not path.exists():
        return ""
    skip = {"exemplarCharacters", "pattern", "dateFormatItem", "intervalFormatItem"}
    words = [e.text.strip() for e in ET.parse(path).getroot().iter()
             if e.tag not in skip and e.text and e.text.strip() and "{" not in e.text]
    return "\n".join(words)[:MAX_CHARS]


def symbols(text: str):
    """The text as the diagnosis reads it: see the module's comment."""
    out = [GAP]
    for c in text:
        if c.isalpha():
            small = c.lower()
            s = GREEK_PLAIN.get(small, small) if len(small) == 1 else c
        elif ord(c) < 0x80 or c.isspace():
            s = GAP
        else:
            s = SIGN
        if s == GAP and out[-1] == GAP:
            continue
        out.append(s)
    if out[-1] != GAP:
        out.append(GAP)
    return out


def costs(text: str):
    sym = symbols(text)
    pairs = collections.Counter(zip(sym, sym[1:]))
    after = collections.Counter()
    for (a, _), n in pairs.items():
        after[a] += n
    # A letter the language's text holds only in a few names ("ń" in Spanish pages) is no letter
    # of the language: every pair of it costs as much as a missing one.
    seen = collections.Counter(sym)
    rare = {c for c, n in seen.items() if c >= "\x80" and n < MIN_SHARE * len(sym)}
    out = {}
    for (a, b), n in pairs.items():
        if n < MIN_COUNT or a in rare or b in rare:
            continue
        cost = round(-math.log2(n / after[a]))
        if cost > MAX_COST:
            continue
        if SIGN not in (a, b) and a < "\x80" and b < "\x80" and cost > MAX_ASCII_COST:
            continue
        out[(a, b)] = cost
    return out


def literal(pairs) -> str:
    """The pairs as U"" literals of 36 pairs each, one a line."""
    text = "".join(a + b for a, b in pairs)
    chunks = [text[i:i + 72] for i in range(0, len(text), 72)]
    return "\n    ".join(f'U"{chunk}"' for chunk in chunks)


def text_of(lang, man_root, cldr_root, half):
    parts = [page_text(man_root / d, half) for d in LANGUAGES[lang]]
    parts += [cldr_text(cldr_root / f"{f}.xml") for f in CLDR.get(lang, [lang])]
    return "\n".join(parts)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("man_root", nargs="?", default="/usr/share/man")
    ap.add_argument("cldr_main", nargs="?", default="/usr/share/unicode/cldr/common/main")
    ap.add_argument("--check", action="store_true",
                    help="write the kept half of each language's pages (one line a row) instead")
    args = ap.parse_args()
    man_root, cldr_root = pathlib.Path(args.man_root), pathlib.Path(args.cldr_main)
    if args.check:
        for lang, dirs in LANGUAGES.items():
            for d in dirs:
                for line in page_text(man_root / d, 1).splitlines():
                    if line.strip() and not line.isascii():
                        print(f"{d}\t{line.strip()}")
        return 0
    print("// Generated by repair/gen/make_letter_pairs.py from the even half of the manual pages\n"
          "// of each language and from CLDR's names; do not edit.")
    print("// {language, cost in bits, the pairs of symbols (a gap is \" \") that cost it}")
    for lang in LANGUAGES:
        table = costs(text_of(lang, man_root, cldr_root, 0))
        if not table:
            raise SystemExit(f"make_letter_pairs: no text for {lang}")
        by_cost = collections.defaultdict(list)
        for pair, cost in table.items():
            by_cost[cost].append(pair)
        for cost in sorted(by_cost):
            print(f'{{"{lang}", {cost}, {literal(sorted(by_cost[cost]))}}},')
    return 0


if __name__ == "__main__":
    sys.exit(main())
