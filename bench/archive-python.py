#!/usr/bin/env python3
"""The same job as `kevo-repair auto --message --output-dir` done with Python's email package, as
far as it gets: every message read, every text part decoded by its label (errors replaced) and
written again as UTF-8, the message written under OUTDIR with the same relative name.

    archive-python.py INDIR OUTDIR [JOBS]"""
import email, email.policy, os, sys
from multiprocessing import Pool

def one(args):
    src, dst = args
    with open(src, "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    for part in m.walk():
        if part.get_content_maintype() == "text" and not part.is_attachment():
            try:
                text = part.get_content()
            except Exception:
                payload = part.get_payload(decode=True) or b""
                text = payload.decode(part.get_content_charset() or "ascii", "replace")
            try:
                part.set_content(text, subtype=part.get_content_subtype(), charset="utf-8")
            except Exception:
                pass
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    with open(dst, "wb") as f:
        f.write(m.as_bytes())

def main():
    src, dst = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    work = []
    for root, _, files in os.walk(src):
        for name in files:
            p = os.path.join(root, name)
            work.append((p, os.path.join(dst, os.path.relpath(p, src))))
    with Pool(jobs) as pool:
        for _ in pool.imap_unordered(one, work, chunksize=64):
            pass

if __name__ == "__main__":
    main()
