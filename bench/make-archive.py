#!/usr/bin/env python3
"""Generates an archive of messages of the kinds real Japanese mail arrives in, for the throughput
benchmark: one file per message under OUTDIR/cur/ (a Maildir), 5 to 50 KB each.

    make-archive.py OUTDIR [--count N] [--seed N] [--man DIR]

Kinds, in turn: ISO-2022-JP over 7bit and base64, Shift_JIS over quoted-printable, EUC-JP over
base64, UTF-8 over quoted-printable, a label that lies (EUC-JP bytes labelled ISO-2022-JP), a
multipart with a binary attachment named by RFC 2231, a bounce with the original message
inside. Headers in RFC 2047 words. Prose from manpages-ja; standard library only."""
import argparse, base64, gzip, os, quopri, random, re

def passages(mandir, limit=400):
    out = []
    for name in sorted(os.listdir(mandir))[:200]:
        try:
            text = gzip.open(os.path.join(mandir, name), "rt", encoding="utf-8", errors="strict").read()
        except (OSError, UnicodeDecodeError):
            continue
        lines = [l for l in text.splitlines() if l and not l.startswith((".", "'", "\\"))]
        lines = [re.sub(r"\\f[BIRP]|\\-|\\&|\\\(..", "", l) for l in lines]
        lines = [l for l in lines if any(ord(c) > 0x3000 for c in l)]
        if lines:
            out.append("\n".join(lines))
        if len(out) >= limit:
            break
    if not out:
        out = ["これは試験用の文章です。日本語のメールを読み書きします。\n" * 20]
    return out

def jis(text):
    return text.encode("cp932", "replace").decode("cp932").encode("iso2022_jp", "replace")

def words(text, charset):
    data = text.encode(charset, "replace")
    return "=?%s?B?%s?=" % (charset.upper().replace("_", "-"), base64.b64encode(data).decode())

def body_of(rng, prose, size):
    text = ""
    while len(text.encode("utf-8")) < size:
        text += rng.choice(prose) + "\n\n"
    return text

def b64(data):
    return base64.encodebytes(data).decode()

def message(i, rng, prose):
    size = rng.randint(5, 50) * 1024 // 3  # Japanese text triples in UTF-8; the bytes land in range
    text = body_of(rng, prose, size)
    subject = rng.choice(prose).split("\n")[0][:20]
    kind = i % 8
    head = ("From: %s <sender%d@example.jp>\nTo: user@example.com\nSubject: %s\n"
            "Date: Mon, 7 Dec 2026 10:15:00 +0900\nMessage-ID: <%d@example.jp>\nMIME-Version: 1.0\n"
            % (words("送信者", "iso-2022-jp"), i, words(subject, "iso-2022-jp"), i))
    if kind == 0:
        return head.encode() + b"Content-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: 7bit\n\n" + jis(text)
    if kind == 1:
        return (head + "Content-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: base64\n\n" + b64(jis(text))).encode()
    if kind == 2:
        return head.encode() + b"Content-Type: text/plain; charset=Shift_JIS\nContent-Transfer-Encoding: quoted-printable\n\n" + quopri.encodestring(text.encode("cp932", "replace"))
    if kind == 3:
        return (head + "Content-Type: text/plain; charset=EUC-JP\nContent-Transfer-Encoding: base64\n\n" + b64(text.encode("euc_jp", "replace"))).encode()
    if kind == 4:
        return head.encode() + b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n" + quopri.encodestring(text.encode("utf-8"))
    if kind == 5:
        return head.encode() + b"Content-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: 8bit\n\n" + text.encode("euc_jp", "replace")
    if kind == 6:
        blob = bytes(rng.getrandbits(8) for _ in range(size // 2))
        name = "%E8%B3%87%E6%96%99" + str(i) + ".bin"
        return (head + 'Content-Type: multipart/mixed; boundary="b%d"\n\n--b%d\n'
                "Content-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: base64\n\n%s"
                "--b%d\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                "Content-Disposition: attachment; filename*=utf-8''%s\n\n%s--b%d--\n"
                % (i, i, b64(jis(text[: size // 2])), i, name, b64(blob), i)).encode()
    inner = (head.encode() + b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + jis(text))
    return (("From: MAILER-DAEMON@example.jp\nTo: sender%d@example.jp\nSubject: Returned mail\n"
             "MIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; "
             'boundary="r%d"\n\n--r%d\nContent-Type: text/plain\n\nThe message could not be '
             "delivered.\n\n--r%d\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; "
             "example.jp\n\nFinal-Recipient: rfc822; user@example.com\nAction: failed\n"
             "Status: 5.1.1\n\n--r%d\nContent-Type: message/rfc822\n\n" % (i, i, i, i, i)).encode()
            + inner + ("\n--r%d--\n" % i).encode())

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--man", default="/usr/share/man/ja/man1")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    prose = passages(a.man) if os.path.isdir(a.man) else passages("/nonexistent")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(a.outdir, sub), exist_ok=True)
    total = 0
    for i in range(a.count):
        data = message(i, rng, prose)
        total += len(data)
        with open(os.path.join(a.outdir, "cur", "%06d.eml" % i), "wb") as f:
            f.write(data)
    print("%d messages, %.1f MB" % (a.count, total / 1e6))

if __name__ == "__main__":
    main()
