#!/usr/bin/env python3
"""Builds the repair corpus: Japanese prose from the manual pages of manpages-ja, garbled every
way mail text arrives broken, with the text a repair must give back.

    make-corpus.py OUTDIR [--per-kind N] [--max-chars N] [--seed N] [--man DIR]

Writes OUTDIR/KIND/NNN.in (the garbled bytes), NNN.want (the text, UTF-8, LF line breaks) and,
where a second answer is also right, NNN.alt: the original text when the garbling destroyed
bytes (.want then holds U+FFFD for each character it made unrecoverable, and a repair that
guesses them right is right too), or the input itself for clean text (written unchanged).

Standard library only. Character sets come from Python's codecs: cp932 for Shift-JIS (NEC and
IBM rows included); ISO-2022-JP and EUC-JP are made from the cp932 codes by the JIS arithmetic,
because Python's own iso2022_jp and euc_jp codecs hold neither the NEC rows nor the code page
932 forms of characters such as U+FF5E (they are checked against those codecs where both apply).
"""
import argparse
import base64
import email.base64mime
import email.charset
import email.header
import email.quoprimime
import gzip
import hashlib
import pathlib
import quopri
import random
import re
import sys

MAN_DIR = "/usr/share/man/ja"
ESC = b"\x1b"

# ---------------------------------------------------------------------------------------------
# Prose from roff

# Named roff characters that occur in the pages; any other is dropped.
NAMED = {"em": "\u2015", "en": "-", "hy": "-", "mi": "-", "aq": "'", "lq": '"', "rq": '"',
         "oq": "'", "cq": "'", "dq": '"', "bu": "\u30fb", "ti": "~", "ha": "^", "rs": "\\",
         "ga": "`", "pl": "+", "mu": "\u00d7", "di": "\u00f7", "<=": "\u2266", ">=": "\u2267",
         "->": "\u2192", "<-": "\u2190", "sq": "\u25a1", "ci": "\u25cb"}
FONT_MACROS = {"B", "I", "BR", "RB", "BI", "IB", "IR", "RI", "SM", "SB"}
ESCAPE = re.compile(r"""\\(?:
      "(?P<comment>.*)
    | f(?:\[[^\]]*\]|\(..|.)
    | \((?P<named2>..)
    | \[(?P<named>[^\]]*)\]
    | s[-+]?(?:\d+|\(\d\d|\[\d+\])
    | \*(?:\(..|\[[^\]]*\]|.)
    | n(?:\(..|\[[^\]]*\]|.)
    | [kw]'[^']*'|[hv]'[^']*'
    | (?P<char>.)
    )""", re.X)


def strip_escapes(line: str) -> str:
    def one(m: re.Match) -> str:
        if m.group("comment") is not None:
            return ""
        name = m.group("named2") or m.group("named")
        if name is not None:
            return NAMED.get(name, "")
        c = m.group("char")
        if c is None:
            return ""
        return {"-": "-", "e": "\\", "\\": "\\", " ": " ", "~": " ", "0": " "}.get(c, "")
    return ESCAPE.sub(one, line)


def passage(lines, max_chars):
    """The paragraph's first eight non-blank lines, fewer while longer than max_chars."""
    lines = [l.strip() for l in lines if l.strip()][:8]
    text = "\n".join(lines)
    while len(text) > max_chars and len(lines) > 1:
        lines.pop()
        text = "\n".join(lines)
    return text


def paragraphs(roff: str):
    """Yields each paragraph of a page as its lines of text, as the page breaks them."""
    current, skipping = [], False
    for raw in roff.splitlines():
        if skipping:
            skipping = not raw.startswith((".TE", ".fi", ".EE"))
            continue
        if raw.startswith((".", "'")):
            parts = raw[1:].split(None, 1)
            macro = parts[0] if parts else ""
            if macro in ("TS", "nf", "EX"):
                skipping = True
            if macro in FONT_MACROS and len(parts) > 1:
                current.append(strip_escapes(parts[1].replace('"', "")))
                continue
            if current:
                yield current
            current = []
            continue
        text = strip_escapes(raw).rstrip()
        if not text.strip():
            if current:
                yield current
            current = []
            continue
        current.append(text)
    if current:
        yield current


def is_japanese(c: str) -> bool:
    return "\u3000" <= c <= "\u9fff" or "\uff00" <= c <= "\uffef"


def cp932_form(text: str):
    """The text as code page 932 reads it back (U+301C becomes U+FF5E and so on), or None when
    it holds a character outside JIS X 0208 and ASCII: the NEC and IBM characters and the
    half-width kana are added on purpose, by decorate()."""
    text = text.replace("\u2014", "\u2015")
    out = []
    for c in text:
        if c == "\t":
            out.append(" ")
            continue
        if c < " " or c == "\x7f":
            return None
        try:
            b = c.encode("cp932")
        except UnicodeEncodeError:
            return None
        if len(b) == 1 and b[0] >= 0x80:
            return None  # half-width kana
        if len(b) == 2 and not (0x81 <= b[0] <= 0x84 or 0x88 <= b[0] <= 0x9F
                                or 0xE0 <= b[0] <= 0xEA):
            return None
        out.append(b.decode("cp932"))
    return "".join(out)


def passages(man_dir: str, max_chars: int):
    """Paragraphs of Japanese prose, each a passage of up to eight lines ending in LF."""
    seen = set()
    for path in sorted(pathlib.Path(man_dir).rglob("*.gz")):
        try:
            roff = gzip.decompress(path.read_bytes()).decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for lines in paragraphs(roff):
            text = passage(lines, max_chars)
            if len(text) > max_chars or len(text) < 12:
                continue
            if sum(map(is_japanese, text)) < max(8, len(text) * 0.3):
                continue
            text = cp932_form(text)
            if text is None or text in seen:
                continue
            seen.add(text)
            yield text + "\n"


def ascii_lines(man_dir: str):
    """ASCII lines of the pages (command lines, options such as --size=N): clean text."""
    seen = set()
    for path in sorted(pathlib.Path(man_dir).rglob("*.gz")):
        try:
            roff = gzip.decompress(path.read_bytes()).decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for raw in roff.splitlines():
            line = strip_escapes(raw.lstrip(".")).strip()
            if len(line) >= 12 and line.isascii() and line.isprintable() and line not in seen:
                seen.add(line)
                yield line


# ---------------------------------------------------------------------------------------------
# Clean text in other languages: what a repair must leave alone

# Manual pages of other languages (manpages-de, -fr, ... : UTF-8 roff under /usr/share/man/LANG)
# and the names of countries and languages in Unicode's CLDR (unicode-cldr-core), for scripts
# the pages do not cover. Never the machine's translation catalogues.
WORLD_MAN = ["cs", "da", "de", "el", "es", "fi", "fr", "hu", "id", "it", "mk", "nb", "nl", "pl",
             "pt_BR", "ro", "ru", "sr", "sv", "tr", "uk", "vi", "zh_CN", "zh_TW"]
CLDR_MAIN = "/usr/share/unicode/cldr/common/main"
# The languages of WORLD_MAN written in Latin letters that Windows-1252 holds.
LATIN_LANGS = ["da", "de", "es", "fi", "fr", "id", "it", "nb", "nl", "pt_BR", "sv"]
WORLD_CLDR = ["ar", "he", "th", "ko", "is", "el", "ru", "vi", "tr", "pl", "cs", "hu", "de", "fr",
              "es", "pt", "sk", "ro", "lt", "lv", "et", "hr", "sl", "fa", "hi", "ka", "hy", "zh"]


def world_pages(man_root: pathlib.Path, lang: str):
    for path in sorted((man_root / lang).rglob("*.gz")):
        try:
            yield gzip.decompress(path.read_bytes()).decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue


def world_passages(man_root: pathlib.Path, max_chars: int):
    """{language: [passage]}: paragraphs of the pages holding more than ASCII, as the page breaks
    them, up to eight lines ending in LF."""
    out = {}
    for lang in WORLD_MAN:
        seen, texts = set(), []
        for roff in world_pages(man_root, lang):
            for lines in paragraphs(roff):
                text = passage(lines, max_chars)
                if not 40 <= len(text) <= max_chars or text.isascii() or text in seen:
                    continue
                if not text.isprintable() and not all(c.isprintable() or c == "\n" for c in text):
                    continue
                seen.add(text)
                texts.append(text + "\n")
            if len(texts) >= 400:
                break
        if texts:
            out[lang] = texts
    return out


def world_short(man_root: pathlib.Path):
    """{language: [line]}: subject-line sized texts, 5 to 60 characters: what a page's NAME line
    says a command does, and CLDR's names of countries and languages."""
    out = {}
    for lang in WORLD_MAN:
        lines = []
        for roff in world_pages(man_root, lang):
            for raw in roff.splitlines()[:80]:
                if "\\-" not in raw or raw.startswith((".", "'")):
                    continue
                what = strip_escapes(raw.split("\\-", 1)[1]).strip()
                if 5 <= len(what) <= 60 and not what.isascii() and what.isprintable():
                    lines.append(what)
                break
            if len(lines) >= 200:
                break
        if lines:
            out[lang] = lines
    try:
        import xml.etree.ElementTree as ET
    except ImportError:
        return out
    for lang in WORLD_CLDR:
        path = pathlib.Path(CLDR_MAIN) / f"{lang}.xml"
        if not path.exists():
            continue
        root = ET.parse(path).getroot()
        names = [e.text for tag in ("territory", "language") for e in root.iter(tag)
                 if e.text and 5 <= len(e.text) <= 60 and not e.text.isascii()]
        out.setdefault("cldr-" + lang, []).extend(names)
    return out


def clean_world(pool):
    """Clean text of many languages, taken by turns so that each language has its cases."""
    langs = sorted(pool)

    def make(n, rng):
        lang = langs[n % len(langs)]
        text = rng.choice(pool[lang])
        if "\n" not in text:
            text += "\n"
        data = some_crlf(rng, text.encode("utf-8"))
        return data, text, data
    return make


# ---------------------------------------------------------------------------------------------
# The characters that break naive repairs, mixed into some passages

# (text, needs): needs names what a character set must hold for it.
DECORATIONS = [
    ("㈱サンプル", {"nec"}), ("第①項", {"nec"}), ("②の手順", {"nec"}), ("№12", {"nec"}),
    ("℡03-1234", {"nec"}), ("約3㌔", {"nec"}), ("Ⅲ章", {"nec"}), ("㈲テスト", {"nec"}),
    ("髙橋様", {"ibm"}), ("山﨑さん", {"ibm"}), ("德永", {"ibm"}), ("項目ⅰとⅱ", {"ibm"}),
    ("ﾃｽﾄ送信", {"hw"}), ("ｶﾞｲﾄﾞ", {"hw"}), ("ﾒｰﾙ", {"hw"}), ("ｶﾀｶﾅ", {"hw"}),
]


def decorate(text: str, rng: random.Random, allow: set, rate: float) -> str:
    """Adds a line of NEC, IBM and half-width characters to a share `rate` of the passages."""
    pool = [d for d, needs in DECORATIONS if needs <= allow]
    if not pool or rng.random() >= rate:
        return text
    lines = text.split("\n")[:-1]
    extra = "、".join(rng.sample(pool, min(len(pool), rng.randint(2, 4)))) + "。"
    lines.insert(rng.randint(0, len(lines)), extra)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------------------------
# Character sets

def jis_pair(code: bytes) -> bytes:
    """A code page 932 double-byte code as its JIS row and cell (NEC row 13 and the NEC-selected
    IBM rows 89 to 92 included, as code page 932 places them)."""
    s1, s2 = code
    j1 = ((s1 - (0x70 if s1 < 0xA0 else 0xB0)) << 1) - (1 if s2 < 0x9F else 0)
    j2 = s2 - (0x1F + (s2 >= 0x80)) if s2 < 0x9F else s2 - 0x7E
    if not (0x21 <= j1 <= 0x7E and 0x21 <= j2 <= 0x7E):
        raise UnicodeEncodeError("jis", "", 0, 1, "no JIS X 0208 code")
    return bytes((j1, j2))


def encode_jis(text: str) -> bytes:
    """ISO-2022-JP as Windows mailers write it: NEC and IBM characters in ESC $ B, half-width
    kana in ESC ( I, back to ASCII before every line break and at the end."""
    out, mode = bytearray(), "ascii"
    for c in text:
        b = c.encode("cp932")
        if len(b) == 1 and b[0] < 0x80:
            want, data = "ascii", b
        elif len(b) == 1:
            want, data = "kana", bytes((b[0] - 0x80,))
        else:
            want, data = "kanji", jis_pair(b)
        if want != mode:
            out += {"ascii": b"\x1b(B", "kana": b"\x1b(I", "kanji": b"\x1b$B"}[want]
            mode = want
        out += data
    if mode != "ascii":
        out += b"\x1b(B"
    return bytes(out)


def encode_euc(text: str) -> bytes:
    out = bytearray()
    for c in text:
        b = c.encode("cp932")
        if len(b) == 1 and b[0] < 0x80:
            out += b
        elif len(b) == 1:
            out += bytes((0x8E, b[0]))
        else:
            out += bytes(x | 0x80 for x in jis_pair(b))
    return bytes(out)


ENCODE = {"jis": encode_jis, "sjis": lambda t: t.encode("cp932"), "euc": encode_euc,
          "utf8": lambda t: t.encode("utf-8")}
# UTF-16 as a program writes it without a byte-order mark; not among the charsets of the kinds
# that take one at random.
UTF16 = {"utf16le": lambda t: t.encode("utf-16-le"), "utf16be": lambda t: t.encode("utf-16-be")}
LABEL = {"jis": "iso-2022-jp", "sjis": "shift_jis", "euc": "euc-jp", "utf8": "utf-8"}
# What each character set holds beyond JIS X 0208; EUC-JP places the IBM rows differently in
# its two common forms, so it gets none.
ALLOW = {"jis": {"nec", "ibm", "hw"}, "sjis": {"nec", "ibm", "hw"}, "euc": {"nec", "hw"},
         "utf8": {"nec", "ibm", "hw"}}


def self_check(texts):
    """The JIS and EUC-JP made here are Python's own where Python's codecs hold the text."""
    for t in texts:
        try:
            jis, euc = t.encode("iso2022_jp"), t.encode("euc_jp")
        except UnicodeEncodeError:
            continue
        assert encode_jis(t) == jis, t
        assert encode_euc(t) == euc, t


# ---------------------------------------------------------------------------------------------
# Garblings: each takes the passage and the case's random source and returns
# (input bytes, wanted text, other right answer or None), or None when the passage cannot be
# garbled that way.

def crlf(data: bytes) -> bytes:
    return data.replace(b"\n", b"\r\n")


def some_crlf(rng, data: bytes) -> bytes:
    return crlf(data) if rng.random() < 0.4 else data


def qp(data: bytes) -> bytes:
    return quopri.encodestring(data)


def b64(data: bytes) -> bytes:
    return base64.encodebytes(data)


def raw(cs):
    def make(text, rng):
        return some_crlf(rng, ENCODE[cs](text)), text, None
    return make, ALLOW[cs]


def base64_of(cs):
    def make(text, rng):
        return some_crlf(rng, b64(some_crlf(rng, ENCODE[cs](text)))), text, None
    return make, ALLOW[cs]


def base64_unpadded(text, rng):
    """Base64 whose writer left off the "=" padding of the last group."""
    cs = rng.choice(sorted(ENCODE))
    if not all(needs <= ALLOW[cs] for d, needs in DECORATIONS if d in text):
        cs = "utf8"
    data = b64(ENCODE[cs](text)).rstrip(b"=\n") + b"\n"
    return some_crlf(rng, data), text, None


def qp_of(cs):
    def make(text, rng):
        return some_crlf(rng, qp(ENCODE[cs](text))), text, None
    return make, ALLOW[cs]


def escaped_jis(text, rng):
    return some_crlf(rng, encode_jis(text).replace(ESC, b"=1B")), text, None


def header_line(text: str, rng) -> str:
    """A subject line cut from the passage: its first line, at most 40 characters."""
    return text.split("\n")[0][:40]


def encoded_words(subject: str, cs: str, enc: str, linesep: str) -> str:
    """RFC 2047 words as email.header writes them: whole characters per word, each word at most
    75 columns and standing on its own (ISO-2022-JP back in ASCII at its end)."""
    encode = email.base64mime.header_encode if enc == "B" else email.quoprimime.header_encode
    words, chunk = [], ""
    for c in subject:
        if chunk and len(encode(ENCODE[cs](chunk + c), LABEL[cs])) > 75:
            words.append(encode(ENCODE[cs](chunk), LABEL[cs]))
            chunk = ""
        chunk += c
    words.append(encode(ENCODE[cs](chunk), LABEL[cs]))
    return (linesep + " ").join(words)


def header(cs, enc):
    def make(text, rng):
        subject = header_line(text, rng)
        name = "Subject" if rng.random() < 0.5 else None
        linesep = "\r\n" if rng.random() < 0.4 else "\n"
        charset = email.charset.Charset(LABEL[cs])
        charset.header_encoding = email.charset.BASE64 if enc == "B" else email.charset.QP
        try:
            # Python's own writer wherever its codecs hold the text and agree with ours.
            if charset.output_codec and subject.encode(charset.output_codec) != ENCODE[cs](subject):
                raise UnicodeEncodeError(cs, "", 0, 1, "differs")
            value = email.header.Header(subject, charset, header_name=name).encode(
                linesep=linesep)
        except (UnicodeEncodeError, LookupError):
            value = encoded_words(subject, cs, enc, linesep)
        prefix = "Subject: " if name else ""
        return (prefix + value + "\n").encode("ascii"), prefix + subject + "\n", None
    return make, ALLOW[cs]


def header_split_utf8(text, rng):
    """B words whose UTF-8 is cut at byte positions, so characters straddle two words."""
    subject = header_line(text, rng)
    data = subject.encode("utf-8")
    words, i = [], 0
    while i < len(data):
        n = rng.randint(4, 20)
        words.append("=?UTF-8?B?" + base64.b64encode(data[i:i + n]).decode() + "?=")
        i += n
    if all(len(c.encode("utf-8")) == 1 for c in subject):
        return None
    return ("Subject: " + "\n ".join(words) + "\n").encode(), "Subject: " + subject + "\n", None


def header_above_base64(text, rng):
    """A message as saved: a subject in encoded words, a blank line, a base64 body."""
    cs = rng.choice(sorted(ENCODE))
    if not all(needs <= ALLOW[cs] for d, needs in DECORATIONS if d in text):
        cs = "utf8"
    subject = header_line(text, rng)
    value = encoded_words(subject, cs, "B", "\n")
    data = ("Subject: " + value + "\n\n").encode("ascii") + b64(ENCODE[cs](text))
    return some_crlf(rng, data), "Subject: " + subject + "\n\n" + text, None


def quoted_base64(text, rng):
    """A reply that quotes a base64 body with "> " before each line."""
    cs = rng.choice(sorted(ENCODE))
    if not all(needs <= ALLOW[cs] for d, needs in DECORATIONS if d in text):
        cs = "utf8"
    intro = "On Mon, 7 Dec 2026 10:15:00 +0900, Taro wrote:\n"
    quoted = b"".join(b"> " + line + b"\n" for line in b64(ENCODE[cs](text)).splitlines())
    want = intro + "".join("> " + line + "\n" for line in text.split("\n")[:-1])
    return some_crlf(rng, intro.encode("ascii") + quoted), want, None


def jis_lost_esc(text, rng):
    return some_crlf(rng, encode_jis(text).replace(ESC, b"")), text, None


def spaced_after_japanese(text: str) -> str:
    """A blank after every Japanese run that ASCII follows directly: where a terminal swallowed
    ESC ( B, only that shows where the pairs end."""
    out = []
    for i, c in enumerate(text):
        out.append(c)
        nxt = text[i + 1] if i + 1 < len(text) else "\n"
        if not c.isascii() and nxt.isascii() and nxt not in " \n":
            out.append(" ")
    return "".join(out)


def jis_lost_esc_ascii(text, rng):
    text = spaced_after_japanese(text)
    return some_crlf(rng, encode_jis(text).replace(b"\x1b(B", b"").replace(ESC, b"")), text, None


def decode_c1(data: bytes, cs: str) -> str:
    """Decodes as cp1252 does on Windows and in browsers: the five bytes it leaves undefined
    become the C1 controls of the same number, so nothing is lost."""
    return "".join(data[i:i + 1].decode(cs, errors="ignore") or chr(data[i])
                   for i in range(len(data)))


def lost_chars(original: str, broken: str, encode=lambda c: c.encode("utf-8")) -> str:
    """The original with U+FFFD for each character one of whose bytes (as `encode` writes them)
    the cp932 reading replaced (Python gives one U+FFFD per byte it could not read)."""
    lost, offset = set(), 0
    for c in broken:
        if c == "\ufffd":
            lost.add(offset)
            offset += 1
        else:
            offset += len(c.encode("cp932"))
    out, offset = [], 0
    for c in original:
        n = len(encode(c))
        out.append("\ufffd" if lost & set(range(offset, offset + n)) else c)
        offset += n
    assert offset == len(encode(original))
    return "".join(out)


def mojibake(src, misread, saved):
    """Text in `src` misread as `misread`, the misread characters then saved in `saved`."""
    def make(text, rng):
        data = text.encode("utf-8") if src == "utf8" else text.encode("cp932")
        if misread == "cp932":
            broken = data.decode("cp932", errors="replace")
            want = lost_chars(text, broken)
        else:
            broken = decode_c1(data, misread)
            want = text
        try:
            out = broken.encode("utf-8" if saved == "utf8" else "cp932")
        except UnicodeEncodeError:
            return None  # that save cannot hold the misread characters
        return some_crlf(rng, out), want, (text if want != text else None)
    return make, {"nec", "ibm", "hw"}


def utf16(order, base64_too):
    def make(text, rng):
        data = UTF16[order](text.replace("\n", "\r\n") if rng.random() < 0.4 else text)
        return (some_crlf(rng, b64(data)) if base64_too else data), text, None
    return make, {"nec", "ibm", "hw"}


def euc_as_cp932(text, rng):
    """EUC-JP read as code page 932 and saved as UTF-8. Code page 932 loses the lead bytes it
    cannot read (one U+FFFD each): the characters they began are lost (U+FFFD in .want)."""
    broken = encode_euc(text).decode("cp932", errors="replace")
    want = lost_chars(text, broken, encode_euc)
    return (some_crlf(rng, broken.encode("utf-8")), want,
            text if want != text else None)


def mojibake_twice(text, rng):
    """UTF-8 read as Windows-1252 and saved as UTF-8, and the result treated so once more."""
    once = decode_c1(text.encode("utf-8"), "cp1252")
    out = decode_c1(once.encode("utf-8"), "cp1252")
    return some_crlf(rng, out.encode("utf-8")), text, None


HOLES = "\x81\x8d\x8f\x90\x9d"


def mojibake_holes_dropped(text, rng):
    """UTF-8 read as Windows-1252 and copied from a browser, which drops the characters of the
    five bytes Windows-1252 leaves undefined. Each character that lost a byte may come back or be
    marked lost (U+FFFD in .want), since several characters can fit the same gap."""
    broken = decode_c1(text.encode("utf-8"), "cp1252")
    if not any(c in HOLES for c in broken):
        return None
    out = "".join(c for c in broken if c not in HOLES)
    want = "".join("\ufffd" if any(chr(b) in HOLES for b in c.encode("utf-8")) else c
                   for c in text)
    return some_crlf(rng, out.encode("utf-8")), want, text


def reply_quoting_mojibake(text, rng):
    """A clean reply above a quoted text that is mojibake ("> ", "| " or ">> " before each line):
    only the quoted part is repaired."""
    lines = text.split("\n")[:-1]
    if len(lines) < 2:
        return None
    new, old = lines[:len(lines) // 2], lines[len(lines) // 2:]
    mark = rng.choice(["> ", "| ", ">> "])
    misread = rng.choice(["cp1252", "latin-1", "cp932"])
    def broken(line):
        if misread == "cp932":
            return line.encode("utf-8").decode("cp932", errors="replace")
        return decode_c1(line.encode("utf-8"), misread)
    if misread == "cp932" and any("\ufffd" in broken(l) for l in old):
        return None
    body = "\n".join(new) + "\n\n"
    want = body + "".join(mark + l + "\n" for l in old)
    data = body + "".join(mark + broken(l) + "\n" for l in old)
    return some_crlf(rng, data.encode("utf-8")), want, None


def mojibake_inside_japanese(text, rng):
    """Clean Japanese with one stretch of it (a few words) as UTF-8 read as Windows-1252."""
    line_no = rng.randrange(len(text.split("\n")) - 1)
    lines = text.split("\n")
    line = lines[line_no]
    if len(line) < 6:
        return None
    a = rng.randrange(0, len(line) - 4)
    b = rng.randrange(a + 3, min(len(line), a + 12) + 1)
    stretch = line[a:b]
    if stretch.isascii():
        return None
    lines[line_no] = line[:a] + decode_c1(stretch.encode("utf-8"), "cp1252") + line[b:]
    return some_crlf(rng, "\n".join(lines).encode("utf-8")), text, None


def jis_line_among_clean(text, rng):
    """Clean UTF-8 Japanese with one line of escaped JIS ("=1B$B...") among its lines."""
    lines = text.split("\n")[:-1]
    if len(lines) < 2:
        return None
    k = rng.randrange(len(lines))
    data = [l.encode("utf-8") for l in lines]
    data[k] = encode_jis(lines[k]).replace(ESC, b"=1B")
    return some_crlf(rng, b"\n".join(data) + b"\n"), text, None


def european(misread):
    """Clean text of a language written in Latin letters (manual pages of other languages),
    as UTF-8 read as Windows-1252 or Latin-1 and saved as UTF-8."""
    def make(text, rng):
        broken = decode_c1(text.encode("utf-8"), misread)
        return some_crlf(rng, broken.encode("utf-8")), text, None
    return make


def shortened(make):
    """The same garbling of a subject-line sized text: the passage's first line cut to 5 to 40
    characters."""
    def short(text, rng):
        line = text.split("\n")[0]
        n = rng.randint(5, 40)
        if len(line) < 5:
            return None
        return make(line[:n] + "\n", rng)
    return short


def clean(cs, marks):
    def make(text, rng):
        if marks:
            lines = text.split("\n")[:-1]
            lines.insert(rng.randint(0, len(lines)), rng.choice(MARK_LINES))
            text = "\n".join(lines) + "\n"
        data = some_crlf(rng, ENCODE[cs](text))
        return data, text, data
    return make, ALLOW[cs]


# ASCII that looks like a garbling but is not: "=" signs, base64-looking words, "$B".
MARK_LINES = [
    "PATH=$B/bin:$PATH", "x = a + b", "key=QUJDREVGR0hJSktM", "if [ \"$B\" = yes ]; then",
    "token: dGhpcyBpcyBub3QgYmFzZTY0IGF0IGFsbA==", "a==b", "price=100 (tax=10%)",
    "echo $B$C", "=== summary ===", "ls -l --block-size=M",
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C1okWi0dh2l9GU4l me@host",
]


KINDS = {
    "escaped-jis": (escaped_jis, ALLOW["jis"]),
    "escaped-jis-qp": qp_of("jis"),
    "base64-jis": base64_of("jis"),
    "base64-sjis": base64_of("sjis"),
    "base64-euc": base64_of("euc"),
    "base64-utf8": base64_of("utf8"),
    "base64-unpadded": (base64_unpadded, {"nec", "ibm", "hw"}),
    "qp-sjis": qp_of("sjis"),
    "qp-euc": qp_of("euc"),
    "qp-utf8": qp_of("utf8"),
    "header-b-jis": header("jis", "B"),
    "header-b-sjis": header("sjis", "B"),
    "header-b-euc": header("euc", "B"),
    "header-b-utf8": header("utf8", "B"),
    "header-b-utf8-split": (header_split_utf8, ALLOW["utf8"]),
    "header-q-jis": header("jis", "Q"),
    "header-q-sjis": header("sjis", "Q"),
    "header-q-euc": header("euc", "Q"),
    "header-q-utf8": header("utf8", "Q"),
    "header-above-base64": (header_above_base64, {"nec", "ibm", "hw"}),
    "quoted-base64": (quoted_base64, {"nec", "ibm", "hw"}),
    "jis": raw("jis"),
    "jis-lost-esc": (jis_lost_esc, {"nec", "ibm"}),
    "jis-lost-esc-ascii": (jis_lost_esc_ascii, {"nec", "ibm"}),
    "euc": raw("euc"),
    "utf8-as-cp932.utf8": mojibake("utf8", "cp932", "utf8"),
    "utf8-as-cp932.cp932": mojibake("utf8", "cp932", "cp932"),
    "cp932-as-cp1252.utf8": mojibake("sjis", "cp1252", "utf8"),
    "cp932-as-latin1.utf8": mojibake("sjis", "latin-1", "utf8"),
    "utf8-as-cp1252.utf8": mojibake("utf8", "cp1252", "utf8"),
    "utf8-as-latin1.utf8": mojibake("utf8", "latin-1", "utf8"),
    "clean-sjis": clean("sjis", False),
    "clean-utf8": clean("utf8", False),
    "clean-sjis-marks": clean("sjis", True),
    "clean-utf8-marks": clean("utf8", True),
    "utf8-as-cp1252-twice.utf8": (mojibake_twice, {"nec", "ibm", "hw"}),
    "utf8-as-cp1252-holes-dropped.utf8": (mojibake_holes_dropped, {"nec", "ibm", "hw"}),
    "reply-quoting-mojibake": (reply_quoting_mojibake, {"nec", "ibm", "hw"}),
    "mojibake-inside-japanese": (mojibake_inside_japanese, {"nec", "ibm", "hw"}),
    "jis-line-among-clean": (jis_line_among_clean, {"nec", "ibm"}),
    "euc-as-cp932.utf8": (euc_as_cp932, ALLOW["euc"]),
    "utf16le": utf16("utf16le", False),
    "utf16be": utf16("utf16be", False),
    "base64-utf16le": utf16("utf16le", True),
    "base64-utf16be": utf16("utf16be", True),
}
# Subject-line sized forms of every kind above (of one line: a reply needs two).
KINDS.update({"short-" + kind: (shortened(make), allow) for kind, (make, allow) in
              list(KINDS.items())
              if kind not in ("reply-quoting-mojibake", "jis-line-among-clean")})
# European text misread: made from the other languages' pages, not from Japanese.
EUROPEAN_KINDS = {"european-as-cp1252.utf8": european("cp1252"),
                  "european-as-latin1.utf8": european("latin-1")}


# Clean text of other languages, long (passages) and short (subject lines and names).
WORLD_KINDS = ["clean-world", "clean-world-short"]

# Clean text of other languages in the single-byte charsets mail used before UTF-8, unlabelled:
# it must come out as the same text, not be read as Japanese.
LEGACY_CHARSETS = {
    "da": ["cp1252", "latin-1"], "de": ["cp1252", "latin-1"], "es": ["cp1252", "latin-1"],
    "fi": ["cp1252"], "fr": ["cp1252", "latin-1"], "id": ["cp1252"], "it": ["cp1252"],
    "nb": ["cp1252"], "nl": ["cp1252"], "pt_BR": ["cp1252", "latin-1"], "sv": ["cp1252"],
    "cs": ["cp1250", "iso8859-2"], "hu": ["cp1250", "iso8859-2"], "pl": ["cp1250", "iso8859-2"],
    "ru": ["cp1251", "koi8-r"], "uk": ["cp1251"], "mk": ["cp1251"], "sr": ["cp1251"],
    "el": ["iso8859-7"],
}


def clean_legacy(pool, rng):
    """A passage (or its first line cut to 5 to 40 characters) of a language in one of its
    legacy charsets."""
    langs = sorted(lang for lang in LEGACY_CHARSETS if lang in pool)
    while True:
        lang = rng.choice(langs)
        text = rng.choice(pool[lang])
        if rng.random() < 0.3:
            text = text.split("\n")[0][:rng.randint(5, 40)].rstrip() + "\n"
        if text.isascii():
            continue
        try:
            return some_crlf(rng, text.encode(rng.choice(LEGACY_CHARSETS[lang]))), text, None
        except UnicodeEncodeError:
            continue


def write_case(folder: pathlib.Path, n: int, case) -> None:
    data, want, alt = case
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{n:03d}.in").write_bytes(data)
    (folder / f"{n:03d}.want").write_bytes(want.encode("utf-8"))
    if alt is not None:
        (folder / f"{n:03d}.alt").write_bytes(alt if isinstance(alt, bytes)
                                               else alt.encode("utf-8"))


def made_by(args) -> str:
    script = hashlib.sha256(pathlib.Path(__file__).read_bytes()).hexdigest()
    return f"{script} {args.per_kind} {args.max_chars} {args.seed} {args.kinds} {args.sample}\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir", type=pathlib.Path)
    ap.add_argument("--per-kind", type=int, default=100)
    ap.add_argument("--max-chars", type=int, default=400)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--man", default=MAN_DIR)
    ap.add_argument("--kinds", help="comma-separated kinds (default: all)")
    ap.add_argument("--sample", action="store_true",
                    help="the regression sample: the first case of each kind decorated, no other")
    args = ap.parse_args()

    pool = list(passages(args.man, args.max_chars))
    if len(pool) < 100:
        print(f"make-corpus: only {len(pool)} passages under {args.man} "
              "(apt-get install manpages-ja)", file=sys.stderr)
        return 1
    self_check(pool)
    ascii_pool = list(ascii_lines(args.man))
    kinds = (args.kinds.split(",") if args.kinds
             else list(KINDS) + ["clean-ascii"] + WORLD_KINDS + list(EUROPEAN_KINDS) +
             ["clean-legacy"])

    args.outdir.mkdir(parents=True, exist_ok=True)
    if not args.sample:
        # Lets evaluate.py see that a corpus it finds was made by this version of the script
        # (and make it again when not; the committed sample is never made again unasked).
        (args.outdir / ".made-by").write_text(made_by(args))
    for kind in kinds:
        rng = random.Random(f"{args.seed}/{kind}")
        folder = args.outdir / kind
        made = 0
        if kind == "clean-ascii":
            while made < args.per_kind:
                lines = rng.sample(ascii_pool, rng.randint(1, 4))
                lines.insert(rng.randint(0, len(lines)), rng.choice(MARK_LINES))
                data = some_crlf(rng, ("\n".join(lines) + "\n").encode("ascii"))
                write_case(folder, made, (data, "\n".join(lines) + "\n", data))
                made += 1
            continue
        if kind in EUROPEAN_KINDS:
            latin = world_passages(pathlib.Path(args.man).parent, args.max_chars)
            texts = sorted(t for lang in LATIN_LANGS for t in latin.get(lang, []))
            make = EUROPEAN_KINDS[kind]
            for text in rng.sample(texts, len(texts)):
                if made == args.per_kind:
                    break
                if args.sample and made > 0:
                    break
                if rng.random() < 0.3:
                    text = text.split("\n")[0][:rng.randint(5, 40)] + "\n"
                if text.isascii():
                    continue
                write_case(folder, made, make(text, rng))
                made += 1
            continue
        if kind == "clean-legacy":
            world = world_passages(pathlib.Path(args.man).parent, args.max_chars)
            while made < (args.per_kind if not args.sample else 4):
                write_case(folder, made, clean_legacy(world, rng))
                made += 1
            continue
        if kind in WORLD_KINDS:
            man_root = pathlib.Path(args.man).parent
            world = (world_passages(man_root, args.max_chars) if kind == "clean-world"
                     else world_short(man_root))
            if len(world) < 20:
                print(f"make-corpus: {kind}: only {len(world)} languages (apt-get install "
                      "manpages-de manpages-fr ... unicode-cldr-core)", file=sys.stderr)
            make_world = clean_world(world)
            # Twice the cases of another kind, so that each language has a few.
            while made < (2 * args.per_kind if not args.sample else len(world)):
                write_case(folder, made, make_world(made, rng))
                made += 1
            continue
        make, allow = KINDS[kind]
        for tried, text in enumerate(rng.sample(pool, len(pool))):
            if made == args.per_kind:
                break
            rate = (1.0 if made == 0 and tried < 50 else 0.0) if args.sample else 0.4
            case = make(decorate(text, rng, allow, rate), rng)
            if case is not None:
                write_case(folder, made, case)
                made += 1
        if made < args.per_kind:
            print(f"make-corpus: {kind}: only {made} cases", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
