#!/usr/bin/env python3
"""Python's email package judges kevo-repair's rewritten messages and mboxes.

Usage: judge.py KEVO_REPAIR [--count N] [--mboxes N] [--structures N] [--seed S] [--realmail DIR]

For every message of the real-mail folder (when there is one) and a generated set, kevo-repair
auto --message writes the repaired message, and email (policy.default) reads both:
- no defect on any part or address header of the result, no line over 998 characters;
- the same addresses as headerregistry reads in the original, and for generated messages the
  display names as they were meant;
- a text labelled in a non-Japanese charset reads the same as before;
- every other part the same bytes, and as many parts as before.
Generated mboxes (blank lines before separators or not, ">From" lines, CR LF, a first header over
4 KB) are rewritten in place: mailbox finds as many messages as were written, each without a
defect, and a second run changes nothing.
With --structures, as many messages of random shape are drawn from the seed (multiparts of every
kind nested four deep, digests, enclosed messages as they came or in base64 or quoted-printable,
parts without headers, closing boundaries missing, CR LF) and the result must read with every text
and attachment meant, in order, and no defect: the same property over shapes nobody wrote down.
Exit status 0 when nothing differs, 1 with each difference printed, 77 when there is nothing to do.
"""
import argparse
import base64
import email
import email.policy
import mailbox
import os
import random
import shutil
import subprocess
import sys
import tempfile

ADDRESS_FIELDS = ("from", "to", "cc", "bcc", "reply-to", "sender")

# Texts in the charsets the diagnosis does not read; a label must be believed for each.
LABELLED = [
    ("koi8-r", "Привет, как дела? Встреча в пятницу."),
    ("koi8-u", "Привіт, як справи? Зустріч у п'ятницю."),
    ("windows-1251", "Здравствуйте, коллеги! Отчёт готов."),
    ("iso-8859-5", "Добрый день, отчёт во вложении."),
    ("iso-8859-7", "Καλημέρα κόσμε, η συνάντηση είναι αύριο."),
    ("big5", "你好，世界。會議在星期五。"),
    ("gb2312", "你好，世界。会议在星期五。"),
    ("gbk", "你好，世界。会议在星期五。"),
    ("gb18030", "你好，世界。会议在星期五 €。"),
    ("euc-kr", "안녕하세요, 회의는 금요일입니다."),
    ("iso-8859-15", "Prix : 10 € - réunion à midi, œuvre."),
    ("windows-1255", "שלום עולם, הפגישה ביום שישי."),
    ("iso-8859-9", "Toplantı cuma günü, İstanbul'da."),
    ("windows-1256", "مرحبا بالعالم، الاجتماع يوم الجمعة."),
    ("iso-8859-1", "Grüße aus Köln, das Treffen ist am Freitag."),
]

JAPANESE_NAMES = ["山田 太郎", "会議室予約担当", "佐藤花子", "鈴木一郎（営業部）", "株式会社テスト"]
JAPANESE_TEXT = "お世話になっております。\n来週の会議の件でご連絡いたします。\nよろしくお願いいたします。\n"


def b_word(text, charset):
    data = text.encode(charset)
    return "=?%s?B?%s?=" % (charset.upper(), base64.b64encode(data).decode())


def q_word(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c.isalnum() and byte < 128:
            out.append(c)
        elif c == " ":
            out.append("_")
        else:
            out.append("=%02X" % byte)
    return "=?utf-8?Q?%s?=" % "".join(out)


class Generator:
    """Messages whose meaning is known: each comes with the names and texts it should read as."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.n = 0

    def address(self):
        """(field text as bytes, display name meant, address)."""
        r = self.r
        self.n += 1
        addr = "user%d@example%d.jp" % (self.n, r.randrange(5))
        kind = r.randrange(14)
        jp = r.choice(JAPANESE_NAMES)
        if kind == 0:
            return addr.encode(), "", addr
        if kind == 1:
            return ("Taro Yamada <%s>" % addr).encode(), "Taro Yamada", addr
        if kind == 2:
            return ('"Yamada, Taro; (Sales)" <%s>' % addr).encode(), "Yamada, Taro; (Sales)", addr
        if kind == 3:
            return ('"He said \\"hi\\"" <%s>' % addr).encode(), 'He said "hi"', addr
        if kind == 4:
            return ("%s <%s>" % (b_word(jp, "iso-2022-jp"), addr)).encode(), jp, addr
        if kind == 5:
            name = "Müller, Jörg"
            return ("%s <%s>" % (q_word(name), addr)).encode(), name, addr
        if kind == 6:
            # A comment after a bare address: the name is no display name to headerregistry.
            return ("%s (%s)" % (addr, b_word(jp, "iso-2022-jp"))).encode(), "", addr
        if kind == 7:
            return ('"%s" <%s>' % (b_word(jp, "iso-2022-jp"), addr)).encode(), jp, addr
        charset = ("shift_jis", "euc-jp", "utf-8")[(kind - 8) % 3]
        if kind >= 11:
            # Quoted raw bytes: a Shift-JIS "予" ends in a backslash byte.
            return b'"' + jp.encode(charset) + ('" <%s>' % addr).encode(), jp, addr
        return jp.encode(charset) + (" <%s>" % addr).encode(), jp, addr

    def address_field(self, name):
        r = self.r
        items = [self.address() for _ in range(r.randrange(1, 4))]
        if name != "From" and r.random() < 0.2:
            group = [self.address() for _ in range(2)]
            text = b"Team: " + b", ".join(g[0] for g in group) + b";"
            items.append((text, None, None))
            items.extend((None, g[1], g[2]) for g in group)
        raw = b", ".join(i[0] for i in items if i[0] is not None)
        meant = [(i[1], i[2]) for i in items if i[2] is not None]
        return raw, meant

    def subject(self):
        r = self.r
        kind = r.randrange(4)
        if kind == 0:
            text = " ".join("word%d" % i for i in range(r.randrange(5, 120)))
            return text.encode(), text
        if kind == 1:
            text = "Re: " + "、".join(r.choice(JAPANESE_NAMES) for _ in range(r.randrange(1, 30)))
            words = []
            for i in range(0, len(text), 10):
                words.append(b_word(text[i:i + 10], "iso-2022-jp"))
            return "\n ".join(words).encode(), text
        if kind == 2:
            text = "Отчёт " + " ".join("part%d" % i for i in range(r.randrange(1, 40)))
            return b_word(text, "koi8-r").encode(), text
        text = "会議 (再送) " + " ".join("item%d" % i for i in range(r.randrange(1, 60)))
        return text.encode("euc-jp"), text

    def text_part(self):
        """(headers and body as bytes, the text it must read as, or None when Japanese)."""
        r = self.r
        if r.random() < 0.6:
            charset, text = r.choice(LABELLED)
            text = text + "\n" + text + "\n"
            meant = text
        else:
            charset, text, meant = "iso-2022-jp", JAPANESE_TEXT, None
        data = text.encode(charset)
        cte = r.choice(["8bit", "base64", "quoted-printable"]) if charset != "iso-2022-jp" else "7bit"
        if cte == "base64":
            body = base64.encodebytes(data)
        elif cte == "quoted-printable":
            import quopri
            body = quopri.encodestring(data)
        else:
            body = data
        head = ("Content-Type: text/plain; charset=%s\nContent-Transfer-Encoding: %s\n\n"
                % (charset, cte)).encode()
        return head + body, meant

    def attachment(self):
        data = bytes(self.r.randrange(256) for _ in range(self.r.randrange(1, 400)))
        name = self.r.choice(["data.bin", b_word("資料.pdf", "iso-2022-jp")])
        head = ('Content-Type: application/octet-stream; name="%s"\n'
                'Content-Disposition: attachment; filename="%s"\n'
                "Content-Transfer-Encoding: base64\n\n" % (name, name)).encode()
        return head + base64.encodebytes(data), data

    def body(self, depth=0):
        """(part bytes, [texts meant], [attachment bytes])."""
        r = self.r
        kind = r.randrange(4) if depth < 2 else 0
        if kind == 0:
            part, meant = self.text_part()
            return part, [meant], []
        if kind == 3:
            inner, meaning = self.message(depth + 1)
            return b"Content-Type: message/rfc822\n\n" + inner, meaning["texts"], meaning["files"]
        boundary = "b%d_%d" % (depth, r.randrange(10 ** 6))
        sub = "alternative" if kind == 2 else "mixed"
        out = [("Content-Type: multipart/%s; boundary=\"%s\"\n\npreamble\n" % (sub, boundary)).encode()]
        texts, files = [], []
        for _ in range(r.randrange(1, 4)):
            if r.random() < 0.4:
                part, data = self.attachment()
                files.append(data)
            else:
                part, t, f = self.body(depth + 1)
                texts += t
                files += f
            out.append(("--%s\n" % boundary).encode() + part + b"\n")
        out.append(("--%s--\n" % boundary).encode())
        return b"".join(out), texts, files

    def message(self, depth=0, received=0):
        """(message bytes, meaning)."""
        head = []
        for i in range(received):
            head.append(("Received: from relay%d.example.jp (relay%d.example.jp [192.0.2.%d])\n"
                         "\tby mx.example.jp with ESMTP id %08X; Mon, 1 Jan 2024 00:00:00 +0900\n"
                         % (i, i, i % 250, i)).encode())
        meaning = {"addresses": {}}
        for name in ("From", "To", "Cc"):
            if name == "Cc" and self.r.random() < 0.5:
                continue
            raw, meant = self.address_field(name)
            head.append(name.encode() + b": " + raw + b"\n")
            meaning["addresses"][name.lower()] = meant
        raw, subject = self.subject()
        head.append(b"Subject: " + raw + b"\n")
        meaning["subject"] = subject
        head.append(b"Message-ID: <%d.%d@example.jp>\nMIME-Version: 1.0\n"
                    % (self.n, self.r.randrange(10 ** 9)))
        body, texts, files = self.body(depth)
        meaning["texts"], meaning["files"] = texts, files
        return b"".join(head) + body, meaning


class StructureGenerator(Generator):
    """Messages of random shape; each part's meaning is known as in Generator."""

    SUBTYPES = ["mixed", "alternative", "related", "digest", "report"]

    def body(self, depth=0):
        r = self.r
        kind = r.randrange(6) if depth < 4 else r.randrange(2)
        if kind == 0:
            part, meant = self.text_part()
            return part, [meant], []
        if kind == 1:
            if r.random() < 0.5:
                part, data = self.attachment()
                return part, [], [data]
            # No header at all: ASCII text, as old mail programs wrote a part.
            text = "plain part %d\nwithout a header\n" % r.randrange(1000)
            return b"\n" + text.encode(), [text], []
        if kind == 2:
            inner, meaning = self.message(depth + 1)
            cte = r.choice([None, "base64", "quoted-printable"])
            head = b"Content-Type: message/rfc822\n"
            if cte == "base64":
                inner = base64.encodebytes(inner)
            elif cte == "quoted-printable":
                import quopri
                inner = quopri.encodestring(inner)
            if cte:
                head += b"Content-Transfer-Encoding: " + cte.encode() + b"\n"
            return head + b"\n" + inner, meaning["texts"], meaning["files"]
        sub = r.choice(self.SUBTYPES)
        boundary = "s%d_%d" % (depth, r.randrange(10 ** 6))
        out = [("Content-Type: multipart/%s; boundary=\"%s\"\n\n" % (sub, boundary)).encode()]
        if r.random() < 0.5:
            out.append(b"This is a multi-part message in MIME format.\n")
        texts, files = [], []
        for _ in range(r.randrange(1, 5)):
            if sub == "digest":
                # A digest's parts are messages unless they say otherwise.
                inner, meaning = self.message(depth + 1)
                part, t, f = b"\n" + inner, meaning["texts"], meaning["files"]
            else:
                part, t, f = self.body(depth + 1)
            texts += t
            files += f
            out.append(("--%s\n" % boundary).encode() + part + b"\n")
        if r.random() < 0.9:
            out.append(("--%s--\n" % boundary).encode())
            if r.random() < 0.3:
                out.append(b"epilogue text\n")
        return b"".join(out), texts, files

    def shaped(self):
        data, meaning = self.message()
        if self.r.random() < 0.25:
            data = data.replace(b"\n", b"\r\n")
        return data, meaning


def judge_structure(name, result, meaning, problems):
    """The result reads with every text and attachment meant, in order, and no defect."""
    def say(what):
        problems.append("%s: %s" % (name, what))

    for number, line in enumerate(result.split(b"\n"), 1):
        if len(line.rstrip(b"\r")) > 998:
            say("line %d has %d characters" % (number, len(line)))
    after = parse(result)
    for part in after.walk():
        if part.defects:
            say("defects %s in %s" % (part.defects, part.get_content_type()))
    for field, meant in meaning["addresses"].items():
        got = addresses(after, field)
        if got != meant:
            say("%s: read as %s, meant %s" % (field, got, meant))
    if str(after["subject"]) != meaning["subject"]:
        say("subject %r, meant %r" % (str(after["subject"])[:80], meaning["subject"][:80]))
    texts, files = [], []
    for part in leaves(after):
        if part.get_content_maintype() == "text" and part.get_filename() is None:
            try:
                texts.append(part.get_content())
            except Exception as e:  # noqa: BLE001
                texts.append("unreadable: %s" % e)
        else:
            files.append(part.get_payload(decode=True))
    if len(texts) != len(meaning["texts"]) or len(files) != len(meaning["files"]):
        say("%d texts and %d attachments, meant %d and %d" % (
            len(texts), len(files), len(meaning["texts"]), len(meaning["files"])))
        return
    for got, meant in zip(texts, meaning["texts"]):
        if meant is not None and norm(got) != norm(meant):
            say("text %r, meant %r" % (got[:60], meant[:60]))
    for got, meant in zip(files, meaning["files"]):
        if got != meant:
            say("attachment of %d bytes, meant %d" % (len(got or b""), len(meant)))


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def leaves(msg):
    """Leaf parts in order, message/rfc822 entered."""
    out = []
    for part in msg.walk():
        if not part.is_multipart() and part.get_content_type() != "message/rfc822":
            out.append(part)
    return out


def addresses(msg, name):
    try:
        header = msg[name]
        return [] if header is None else [(a.display_name, a.addr_spec) for a in header.addresses]
    except Exception as e:  # noqa: BLE001 - a header Python cannot read at all
        return ["unreadable: %s" % e]


def norm(text):
    return text.replace("\r\n", "\n").rstrip("\n")


def judge_message(name, original, result, meaning, problems):
    def say(what):
        problems.append("%s: %s" % (name, what))

    for number, line in enumerate(result.split(b"\n"), 1):
        if len(line.rstrip(b"\r")) > 998:
            say("line %d has %d characters" % (number, len(line)))
    before, after = parse(original), parse(result)
    for part in after.walk():
        if part.defects:
            say("defects %s in %s" % (part.defects, part.get_content_type()))
    for field in ADDRESS_FIELDS + ("subject",):
        # What the original had already, an address kept as it came keeps.
        old = {type(d) for d in getattr(before[field], "defects", ())}
        new = [d for d in getattr(after[field], "defects", ()) if type(d) not in old]
        if new:
            say("%s: defects %s" % (field, new))
    raw_header = original.split(b"\n\n", 1)[0].split(b"\r\n\r\n", 1)[0]
    for field in ADDRESS_FIELDS:
        want = [a for _, a in addresses(before, field)]
        got = addresses(after, field)
        # Raw 8-bit bytes (a Shift-JIS name holds "\\" bytes) are beyond what Python reads.
        lines = [l for l in raw_header.split(b"\n") if l.lower().startswith(field.encode() + b":")]
        eight_bit = any(b > 127 for l in lines for b in l)
        if not eight_bit and [a for _, a in got] != want:
            say("%s: addresses %s, were %s" % (field, got, want))
        if meaning and field in meaning["addresses"]:
            meant = meaning["addresses"][field]
            if got != meant:
                say("%s: read as %s, meant %s" % (field, got, meant))
    if meaning and str(after["subject"]) != meaning["subject"]:
        say("subject %r, meant %r" % (str(after["subject"])[:80], meaning["subject"][:80]))
    old, new = leaves(before), leaves(after)
    if any(p.defects for p in before.walk()):
        return  # Python lost parts of the original that kevo-repair read and wrote out whole
    if len(old) != len(new):
        say("%d parts, were %d" % (len(new), len(old)))
        return
    texts = iter(meaning["texts"]) if meaning else None
    for o, n in zip(old, new):
        if o.get_content_maintype() == "text" and o.get_filename() is None:
            meant = next(texts) if texts else None
            if meant is not None:
                try:
                    got = n.get_content()
                except Exception as e:  # noqa: BLE001
                    got = "unreadable: %s" % e
                if norm(got) != norm(meant):
                    say("text %r, meant %r" % (got[:60], meant[:60]))
        elif o.get_payload(decode=True) != n.get_payload(decode=True):
            say("bytes of a %s part changed" % o.get_content_type())


def run(tool, args):
    return subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def realmail_messages(folder):
    if not folder or not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".eml"))


def judge_mboxes(tool, gen, count, work, problems):
    shapes = [(blank, crlf, big) for blank in (True, False) for crlf in (False, True)
              for big in (False, True)]
    for index in range(count):
        blank, crlf, big = shapes[index % len(shapes)]
        messages = []
        for i in range(gen.r.randrange(2, 6)):
            data, _ = gen.message(received=60 if big and i == 0 else 0)
            # A ">From" line in a text, which must stay quoted.
            data = data.replace(b"\n\n", b"\n\n>From the archive\n", 1) if i % 2 else data
            messages.append(data)
        parts = []
        for data in messages:
            parts.append(b"From sender@example.jp Mon Jan  1 00:00:00 2024\n" + data)
            if blank:
                parts.append(b"\n")
        mbox = b"".join(parts)
        if crlf:
            mbox = mbox.replace(b"\n", b"\r\n")
        path = os.path.join(work, "box%d.mbox" % index)
        with open(path, "wb") as f:
            f.write(mbox)
        name = "mbox %d (%s blank lines, %s, %s first header)" % (
            index, "with" if blank else "without", "CR LF" if crlf else "LF", "long" if big else "short")
        r = run(tool, ["auto", "--message", "--in-place", path])
        if r.returncode != 0:
            problems.append("%s: exit %d: %s" % (name, r.returncode, r.stderr.decode(errors="replace")))
            continue
        with open(path, "rb") as f:
            once = f.read()
        box = mailbox.mbox(path, create=False)
        found = [m.as_bytes() for m in box]
        box.close()
        if len(found) != len(messages):
            problems.append("%s: %d messages, %d written" % (name, len(found), len(messages)))
        for number, data in enumerate(found):
            after = parse(data)
            for part in after.walk():
                if part.defects:
                    problems.append("%s: message %d: defects %s" % (name, number + 1, part.defects))
        if run(tool, ["auto", "--message", "--in-place", path]).returncode != 0:
            problems.append("%s: second run failed" % name)
        with open(path, "rb") as f:
            if f.read() != once:
                problems.append("%s: a second run changed it" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--mboxes", type=int, default=8)
    parser.add_argument("--structures", type=int, default=0)
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--realmail")
    args = parser.parse_args()

    problems = []
    work = tempfile.mkdtemp(prefix="kevo-judge-")
    try:
        for path in realmail_messages(args.realmail):
            with open(path, "rb") as f:
                original = f.read()
            r = run(args.tool, ["auto", "--message", path])
            if r.returncode != 0:
                problems.append("%s: exit %d" % (os.path.basename(path), r.returncode))
                continue
            judge_message(os.path.basename(path), original, r.stdout, None, problems)

        gen = Generator(args.seed)
        inputs, outputs = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(inputs)
        meanings = {}
        for i in range(args.count):
            data, meaning = gen.message(received=60 if i % 50 == 0 else 0)
            name = "m%04d.eml" % i
            with open(os.path.join(inputs, name), "wb") as f:
                f.write(data)
            meanings[name] = (data, meaning)
        if args.count:
            r = run(args.tool, ["auto", "--message", "--output-dir", outputs, inputs])
            if r.returncode != 0:
                problems.append("generated set: exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
        for name, (data, meaning) in sorted(meanings.items()):
            path = os.path.join(outputs, "in", name)
            if not os.path.exists(path):
                problems.append("%s: not written" % name)
                continue
            with open(path, "rb") as f:
                judge_message(name, data, f.read(), meaning, problems)

        judge_mboxes(args.tool, gen, args.mboxes, work, problems)

        shapes = StructureGenerator(args.seed)
        shaped = os.path.join(work, "shaped")
        os.makedirs(shaped)
        drawn = {}
        for i in range(args.structures):
            name = "s%04d.eml" % i
            drawn[name] = shapes.shaped()
            with open(os.path.join(shaped, name), "wb") as f:
                f.write(drawn[name][0])
        if drawn:
            out = os.path.join(work, "shaped-out")
            r = run(args.tool, ["auto", "--message", "--output-dir", out, shaped])
            if r.returncode != 0:
                problems.append("shapes: exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
        for name, (data, meaning) in sorted(drawn.items()):
            path = os.path.join(out, "shaped", name)
            if not os.path.exists(path):
                problems.append("%s: not written" % name)
                continue
            with open(path, "rb") as f:
                judge_structure("shape %s (seed %d)" % (name, args.seed), f.read(), meaning, problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    checked = len(realmail_messages(args.realmail)) + args.count + args.structures
    for p in problems:
        print(p)
    print("judge: %d messages and %d mboxes, %d differences" % (checked, args.mboxes, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
