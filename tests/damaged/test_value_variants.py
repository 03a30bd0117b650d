#!/usr/bin/env python3
"""The value kind's promises, tried on the shape sources: the values it
reads from tokens are the values the file holds, a variant that says its
offsets are kept has every table row still leading to its object's header,
and a member of a compressed object stream is changed in the copy of the
stream that an update section gives (qpdf reads the new value).

    python3 tests/damaged/test_value_variants.py
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_model as pm  # noqa: E402
import shape_sources as ss  # noqa: E402
import value_variants as vv  # noqa: E402

FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)


class Collect:
    """The campaign's maker, keeping the variants in memory."""

    def __init__(self):
        self.out = []

    def rng(self, *key):
        return random.Random(39 * 1000003 + zlib.crc32(repr(key).encode()))

    def emit(self, src, kind, name, data, target, detail, intended=True):
        self.out.append((name, data, detail))


def rows(data):
    """{number: offset} of a classic file's newest table."""
    at = int(data[data.rfind(b"startxref") + 9:].split()[0])
    out, i = {}, at + 4
    while True:
        m = re.compile(rb"\s*(\d+) (\d+)\s*\n").match(data, i)
        if not m:
            return out
        first, count = int(m.group(1)), int(m.group(2))
        i = m.end()
        for k in range(count):
            row = data[i:i + 20]
            if row[17:18] == b"n":
                out[first + k] = int(row[:10])
            i += 20


def values_read(srcs):
    """Every object read from tokens parses to what the model reads."""
    for name in ("shape-deep", "shape-objstm"):
        data = srcs[name]
        objs, comp = vv.read_file(data)
        for num, o in objs.items():
            buf = data if o.buf is None else comp[o.buf][0]
            want = pm.parse(buf, o.node.s)[0]
            got = pm.parse(buf[o.node.s:o.node.e], 0)[0]
            check(got == want, "%s: object %d read from tokens as %r, want %r" % (name, num, got, want))
        kinds = {o.what for o in vv.classify(data, comp, objs)}
        check({"page", "node", "font", "stream"} <= kinds, "%s: aimed kinds %s" % (name, sorted(kinds)))
        if name == "shape-objstm":
            check(any(o.buf is not None for o in objs.values()), "no member of a compressed stream read")


def offsets_kept(srcs):
    """A kept variant of a classic source keeps every row right."""
    for name in ("shape-deep", "shape-updates"):
        mk = Collect()
        vv.value_variants(mk, name, srcs[name], 60)
        kept = [v for v in mk.out if v[0].endswith("-kept")]
        check(len(kept) > 20, "%s: only %d kept variants of 60" % (name, len(kept)))
        for vname, data, detail in kept:
            check(len(data) == len(srcs[name]) or "holding null" in detail, "%s %s: length changed" % (name, vname))
            for num, off in rows(data).items():
                if not re.compile(rb"%d \d+ obj" % num).match(data, off):
                    check(False, "%s %s: row of %d leads to %r" % (name, vname, num, data[off:off + 12]))
                    break
        for vname, data, detail in mk.out:
            if "-swap-" in vname:
                check(len(data) == len(srcs[name]), "%s %s: a swap changed the length" % (name, vname))


def compressed_member(srcs):
    """A value changed in a compressed object stream is what qpdf reads."""
    mk = Collect()
    vv.value_variants(mk, "shape-objstm", srcs["shape-objstm"], 130)
    done = 0
    with tempfile.TemporaryDirectory() as tmp:
        for vname, data, detail in mk.out:
            m = re.match(r"(\w+) (\d+)'s (/\w+) .* replaced by (int|real|name) (\S+) in compressed object stream .* kept$",
                         detail)
            if not m:
                continue
            path = os.path.join(tmp, "v.pdf")
            with open(path, "wb") as f:
                f.write(data)
            r = subprocess.run(["qpdf", "--show-object=" + m.group(2), path], capture_output=True)
            shown = r.stdout.decode("latin-1")
            check(m.group(3) + " " + m.group(5) in shown, "%s: qpdf shows %r, want %s %s" % (
                vname, shown[:120], m.group(3), m.group(5)))
            done += 1
    check(done > 0, "no compressed member's value to check")


def main():
    srcs = ss.sources(random.Random(39 * 7727 + 5), False)
    passed = failed = 0
    for case in (values_read, offsets_kept, compressed_member):
        before = len(FAILS)
        case(srcs)
        if len(FAILS) == before:
            passed += 1
        else:
            failed += 1
            for f in FAILS[before:]:
                print("FAIL %s: %s" % (case.__name__, f))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
