#!/usr/bin/env python3
"""Writes the message target's seeds of many small pieces: 200,000 Content-Type parameters,
10,000 addresses, and a multipart of many parts (1,000,000 with --full; the committed one has
100,000, which shows the same shape without a large file in the tree)."""
import os
import sys

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "message")
parts = 1000000 if "--full" in sys.argv else 100000


def write(name, text):
    with open(os.path.join(here, name), "wb") as f:
        f.write(text.encode())


def short_name(i):
    """Distinct names of three or four characters, so that 200,000 parameters stay small."""
    digits = "abcdefghijklmnopqrstuvwxyz0123456789"
    name = ""
    while True:
        name += digits[i % 36]
        i //= 36
        if i == 0:
            return name


write("many_parameters", "Content-Type: text/plain; " +
      ";".join("%s=1" % short_name(i) for i in range(200000)) + "\n\nbody\n")
write("many_addresses", "From: a@b\nTo: " +
      ",\n ".join("=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?= <u%d@example.jp>" % i for i in range(10000)) +
      "\nSubject: x\n\nbody\n")
write("many_parts", "Content-Type: multipart/mixed; boundary=b\n\n" + "--b\n\nx\n" * parts +
      "--b--\n")
