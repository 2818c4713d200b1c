#!/usr/bin/env python3
"""Runs `kevo-repair auto --to utf-8` and nkf on every case of the repair corpus and prints, per
kind of garbling, the share of cases each repaired exactly.

    evaluate.py [--kevo PATH] [--cases DIR] [--kinds K,...] [--no-nkf] [--report FILE] [--jobs N]

The corpus is made by make-corpus.py into DIR when DIR holds none (manpages-ja needed). A case
is exact when the output is NNN.want byte for byte, or NNN.alt where there is one; where the
garbling destroyed bytes (.want holds U+FFFD), each lost character may be given back right or
stand in a run of U+FFFD (see matches_lost). nkf is given two allowances
KEVO is not: CR LF counts as LF, and JIS X 0208 read with its own mapping rather than code
page 932's (U+301C for U+FF5E and the like) counts as right.
"""
import argparse
import concurrent.futures
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent

TOOLS = {
    "KEVO": lambda kevo, path: [kevo, "auto", "--to", "utf-8", path],
    "nkf -w": lambda kevo, path: ["nkf", "-w", path],
    "nkf -w -mB": lambda kevo, path: ["nkf", "-w", "-mB", path],
    "nkf -w -mQ": lambda kevo, path: ["nkf", "-w", "-mQ", path],
}
# JIS X 0208 characters that nkf and code page 932 map differently.
JIS_FORMS = str.maketrans("\u301c\u2016\u2212\u00a2\u00a3\u00ac\u2014",
                          "\uff5e\u2225\uff0d\uffe0\uffe1\uffe2\u2015")


class Case:
    def __init__(self, stem: pathlib.Path):
        self.path = stem.with_suffix(".in")
        self.kind = stem.parent.name
        self.want = stem.with_suffix(".want").read_bytes()
        alt = stem.with_suffix(".alt")
        self.alt = alt.read_bytes() if alt.exists() else None
        self.lossy = "\ufffd".encode() in self.want and self.alt is not None

    def exact(self, out: bytes, lenient: bool) -> bool:
        if lenient:
            out = out.replace(b"\r\n", b"\n")
            try:
                out = out.decode("utf-8").translate(JIS_FORMS).encode("utf-8")
            except UnicodeDecodeError:
                pass
        if out == self.want or (self.alt is not None and out == self.alt):
            return True
        if self.lossy:
            return matches_lost(out.decode("utf-8", errors="replace"),
                                self.want.decode("utf-8"), self.alt.decode("utf-8"))
        return False


def matches_lost(got: str, want: str, original: str) -> bool:
    """Whether `got` is `want` where each character want marks lost (U+FFFD) is either given
    back right or stands in a run of U+FFFD, any number of them for any number of lost
    characters in a row (a repair writes one per unreadable sequence, not per character)."""
    g, after_lost = 0, False
    for w, o in zip(want, original):
        if w != "\ufffd":
            if got[g:g + 1] != w:
                return False
            g, after_lost = g + 1, False
        elif got[g:g + 1] == o:
            g, after_lost = g + 1, False
        elif got[g:g + 1] == "\ufffd":
            while got[g:g + 1] == "\ufffd":
                g += 1
            after_lost = True
        elif not after_lost:
            return False
    return g == len(got)


def load_cases(folder: pathlib.Path):
    return [Case(p.with_suffix("")) for p in sorted(folder.glob("*/*.in"))]


def run(argv):
    try:
        r = subprocess.run(argv, capture_output=True, timeout=20)
        return r.stdout if r.returncode == 0 else None, r.stderr
    except subprocess.TimeoutExpired:
        return None, b"timed out"


def short(data, limit=160) -> str:
    if data is None:
        return "(failed)"
    text = data.decode("utf-8", errors="backslashreplace") if isinstance(data, bytes) else data
    text = text.replace("\r", "\\r").replace("\n", "\\n")
    return text if len(text) <= limit else text[:limit] + "..."


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kevo", default=str(ROOT / "build/bin/kevo-repair"))
    ap.add_argument("--cases", type=pathlib.Path, default=ROOT / "build/corpus")
    ap.add_argument("--no-nkf", action="store_true")
    ap.add_argument("--no-kevo", action="store_true")
    ap.add_argument("--report", type=pathlib.Path)
    ap.add_argument("--failures", type=int, default=4, help="failing cases shown per kind")
    ap.add_argument("--kinds", help="comma-separated kinds to run (default: all)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()

    stamp = args.cases / ".made-by"
    script = hashlib.sha256((HERE / "make-corpus.py").read_bytes()).hexdigest()
    if stamp.exists() and not stamp.read_text().startswith(script):
        # Made by an older make-corpus.py: made again, so no stale case is scored.
        print(f"{args.cases}: made by another version of make-corpus.py; making it again",
              file=sys.stderr)
        shutil.rmtree(args.cases)
    if not any(args.cases.glob("*/*.in")):
        print(f"generating the corpus in {args.cases}", file=sys.stderr)
        subprocess.run([sys.executable, str(HERE / "make-corpus.py"), str(args.cases)],
                       check=True)
    cases = load_cases(args.cases)
    if args.kinds:
        cases = [c for c in cases if c.kind in args.kinds.split(",")]
    tools = [t for t in TOOLS if not (t == "KEVO" and args.no_kevo)
             and not (t != "KEVO" and args.no_nkf)]
    if not tools:
        ap.error("--no-kevo and --no-nkf leave nothing to run")

    start = time.monotonic()
    jobs = [(case, tool) for case in cases for tool in tools]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        outputs = list(pool.map(lambda job: run(TOOLS[job[1]](args.kevo, str(job[0].path))),
                                jobs))
    elapsed = time.monotonic() - start

    kinds = sorted({c.kind for c in cases})
    score = {(k, t): [0, 0] for k in kinds for t in tools}
    failures = {k: [] for k in kinds}
    for (case, tool), (out, err) in zip(jobs, outputs):
        ok = out is not None and case.exact(out, lenient=tool != "KEVO")
        score[case.kind, tool][0] += ok
        score[case.kind, tool][1] += 1
        if tool == "KEVO" and not ok:
            failures[case.kind].append((case, out, err))

    lines = [f"{'kind':<22} {'cases':>5} " + " ".join(f"{t:>11}" for t in tools)]
    total = {t: [0, 0] for t in tools}
    for k in kinds:
        cells = []
        for t in tools:
            good, n = score[k, t]
            total[t][0] += good
            total[t][1] += n
            cells.append(f"{100.0 * good / n:10.1f}%")
        n = score[k, tools[0]][1]
        mark = ""
        if "KEVO" in tools and len(tools) > 1:
            best = max(score[k, t][0] for t in tools if t != "KEVO")
            kevo = score[k, "KEVO"][0]
            mark = "" if kevo / n >= 0.99 and (kevo > best or kevo == n) else "  <"
        lines.append(f"{k:<22} {n:>5} " + " ".join(cells) + mark)
    lines.append(f"{'all':<22} {total[tools[0]][1]:>5} " + " ".join(
        f"{100.0 * total[t][0] / max(1, total[t][1]):10.1f}%" for t in tools))
    table = "\n".join(lines)
    print(table)
    print(f"{len(jobs)} runs in {elapsed:.1f} s; '<' marks a kind under 99 % or not ahead of nkf",
          file=sys.stderr)

    if args.report and "KEVO" in tools:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(f"Repair corpus: {args.kevo} auto --to utf-8, cases in {args.cases}\n")
            f.write(time.strftime("%Y-%m-%d %H:%M:%S UTC\n\n", time.gmtime()))
            f.write(table + "\n\n")
            for k in kinds:
                if not failures[k]:
                    continue
                f.write(f"== {k}: {len(failures[k])} failing\n")
                for case, out, err in failures[k][:args.failures]:
                    f.write(f"  input:    {case.path}\n")
                    f.write(f"  expected: {short(case.want)}\n")
                    f.write(f"  got:      {short(out)}\n")
                    if out is None:
                        f.write(f"  stderr:   {short(err)}\n")
                f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
