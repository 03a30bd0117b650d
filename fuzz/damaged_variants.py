#!/usr/bin/env python3
"""Damaged variants of small five-page sources (page k shows "Page k"),
checked through the document class against qpdf's reading of each source.

Families: an object (page, contents, font, /Length object, object stream)
shifted from -5 to +8,000 bytes from its row; rows past the end of the
file; a look-alike header written inside another object's stream near the
row; an older copy of the object nearer the row; headers with another
number, generation or a damaged "obj"; page-tree members that are no page,
pages carrying /Kids, leaves typed /Pages, direct /Pages nodes; object
streams with a wrong /First.  Each with a classic table and with a
cross-reference stream.

    python3 fuzz/damaged_variants.py build-release/bench/document_split [FILTER]

For every variant the split (document_split, one output per page) either
fails (a clear failure: exit 1 with its reason) or gives as many outputs as
qpdf reads pages, each passing qpdf --check, with the text qpdf's reading
shows on that page.  Variants where the split gives every "Page k" while
qpdf's reading differs (qpdf adds a blank page for a catalog listed in
/Kids, or reads nothing of an object stream with a wrong /First) are
counted apart as "better than qpdf".  Exit 1 when any variant is wrong.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor


def page_objs(n, font_num=None, pad=0):
    """Catalog 1, Pages 2, pages 3..n+2, contents n+3..2n+2, font 2n+3, info 2n+4, length objs for odd pages."""
    o = {}
    font = 2*n + 3
    info = 2*n + 4
    o[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    o[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (3+i) for i in range(n)) + b"] /Count %d >>" % n
    lenbase = 2*n + 5
    for i in range(n):
        o[3+i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (font, n+3+i)
        s = b"BT /F1 24 Tf 72 720 Td (Page %d) Tj ET" % (i+1) + (b"\n%" + b"x"*pad if pad else b"")
        if i % 2 == 1:
            o[lenbase+i] = b"%d" % len(s)
            o[n+3+i] = (b"<< /Length %d 0 R >>\nstream\n" % (lenbase+i)) + s + b"\nendstream"
        else:
            o[n+3+i] = b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"
    o[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    o[info] = b"<< /Title (T) /Producer (gen) >>"
    return o, info

def build(objs, info=None, xrefstm=False, objstm=(), first_delta=0, rows=None, body_hook=None, extra_after=None):
    """objs: num -> body bytes.  objstm: numbers put in one object stream.
    rows: function(table dict num->(type,a,b), offsets) -> modified table.
    body_hook(num, text) -> text (to alter an object's bytes as written)."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    off = {}
    table = {}
    maxn = max(objs)
    osnum = None
    if objstm:
        osnum = maxn + 1
        maxn = osnum
    for n in sorted(objs):
        if n in objstm: continue
        text = b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
        if body_hook: text = body_hook(n, text)
        off[n] = len(out)
        table[n] = (1, len(out), 0)
        out += text
    if objstm:
        hdr = b""; data = b""
        for k, n in enumerate(sorted(objstm)):
            hdr += b"%d %d " % (n, len(data))
            data += objs[n] + b"\n"
            table[n] = (2, osnum, k)
        first = len(hdr)
        raw = hdr + data
        comp = zlib.compress(raw)
        text = b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (osnum, len(objstm), first + first_delta, len(comp)) + comp + b"\nendstream\nendobj\n"
        if body_hook: text = body_hook(osnum, text)
        off[osnum] = len(out); table[osnum] = (1, len(out), 0)
        out += text
    if extra_after: out += extra_after(off)
    size = maxn + 1
    if rows: table = rows(table, off, len(out), bytes(out))
    xpos = len(out)
    if not xrefstm:
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            if n in table and table[n][0] == 1:
                out += b"%010d %05d n \n" % (table[n][1], table[n][2])
            else:
                out += b"0000000000 00000 f \n"
        out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, (b"/Info %d 0 R " % info) if info else b"", xpos)
    else:
        xn = size; size += 1
        table[xn] = (1, xpos, 0)
        rowsb = b"\x00" + struct.pack(">I", 0) + b"\xff\xff"
        for n in range(1, size):
            t = table.get(n, (0, 0, 0))
            rowsb += bytes([t[0]]) + struct.pack(">I", t[1] & 0xffffffff) + struct.pack(">H", t[2])
        comp = zlib.compress(rowsb)
        out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R %s/Filter /FlateDecode /Length %d >>\nstream\n" % (xn, size, (b"/Info %d 0 R " % info) if info else b"", len(comp)) + comp + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xpos
    return bytes(out)


N = 5
SHIFTS = [-5, -1, 1, 2, 40, 1025, 1030, 1100, 1500, 2048, 3000, 5000, 8000, -1500, -1030]

def targets(n):
    # name -> object number
    return {"page": 4, "contents": n + 4, "font": 2*n + 3, "length": 2*n + 5 + 1, "contents_odd": n + 3}

def pad_comment(d):
    return b"p" * (d - 1) + b"\n"

def kinds():
    return {"classic": dict(xrefstm=False), "xrefstm": dict(xrefstm=True)}

def shifted(kind, tname, tnum, d):
    objs, info = page_objs(N, pad=400)
    kw = dict(kinds()[kind])
    def hook(n, text):
        if n == tnum and d > 0: return pad_comment(d) + text
        return text
    def rows(table, off, size, out):
        t = table[tnum]
        if d > 0: table[tnum] = (1, off[tnum], 0)          # object lies d bytes after its row
        else: table[tnum] = (1, off[tnum] - d, 0)           # row d bytes after the object
        return table
    return build(objs, info=info, body_hook=hook, rows=rows, **kw)

def past_end(kind, tname, tnum, k):
    objs, info = page_objs(N)
    def rows(table, off, size, out):
        table[tnum] = (1, size + k + 200, 0)   # past the end (xref part adds < 200? no: offsets beyond)
        return table
    # the real object is still in the file at its place
    return build(objs, info=info, rows=rows, **kinds()[kind])

def fake_in_stream(kind, tname, tnum, k):
    """Real object moved to the end; its row points k bytes before a fake
    header written inside another object's stream data."""
    objs, info = page_objs(N)
    host = N + 3 + 4   # contents of page 5
    fake_body = b"<< /Type /Page /MediaBox [0 0 612 792] >>" if tname == "page" else b"<< /Length 0 >>\nstream\n\nendstream"
    if tname == "font": fake_body = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
    if tname == "length": fake_body = b"0"
    fake = b"% " + b"q" * max(0, k - 3) + b"\n%d 0 obj\n" % tnum + fake_body + b"\nendobj\n"
    s = b"BT /F1 24 Tf 72 720 Td (Page 5) Tj ET\n" + fake
    objs[host] = b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"
    real = objs.pop(tnum)
    keep = {}
    def extra(off):
        keep["at"] = None
        return b"%d 0 obj\n" % tnum + real + b"\nendobj\n"
    def rows(table, off, size, out):
        at = out.find(b"%% " + b"q" * max(0, k - 3) + b"\n%d 0 obj" % tnum, off[host])
        table[tnum] = (1, at, 0)
        return table
    objs2 = dict(objs)
    objs2[tnum] = b"null"   # keep numbering; the body text replaced below
    def hook(n, text):
        return b"" if n == tnum else text
    return build(objs2, info=info, body_hook=hook, extra_after=extra, rows=rows, **kinds()[kind])

def older_copy(kind, tname, tnum, k):
    """An older copy of the object near its row, the real one later in the file."""
    objs, info = page_objs(N)
    real = objs[tnum]
    if tname == "page": old = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"
    elif tname in ("contents", "contents_odd"):
        s = b"BT /F1 24 Tf 72 720 Td (Old) Tj ET"
        old = b"<< /Length %d >>\nstream\n" % len(s) + s + b"\nendstream"
    elif tname == "font": old = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
    else: old = b"3"
    objs[tnum] = old
    def extra(off):
        return b"%d 0 obj\n" % tnum + real + b"\nendobj\n"
    def rows(table, off, size, out):
        table[tnum] = (1, max(0, off[tnum] - k), 0)
        return table
    return build(objs, info=info, extra_after=extra, rows=rows, **kinds()[kind])

def objstm_first(delta):
    objs, info = page_objs(N)
    members = [2] + [3 + i for i in range(N)] + [2*N + 3]
    return build(objs, info=info, xrefstm=True, objstm=members, first_delta=delta)

def objstm_shift(d):
    objs, info = page_objs(N, pad=400)
    members = [3 + i for i in range(N)] + [2*N + 3]
    osnum = max(objs) + 1
    def hook(n, text):
        if n == osnum and d > 0: return pad_comment(d) + text
        return text
    def rows(table, off, size, out):
        table[osnum] = (1, off[osnum] if d > 0 else off[osnum] - d, 0)
        return table
    return build(objs, info=info, xrefstm=True, objstm=members, body_hook=hook, rows=rows)

def tree_oddities(kind):
    out = {}
    base, info = page_objs(N)
    def kids(lst): return b"<< /Type /Pages /Kids [" + b" ".join(lst) + b"] /Count %d >>" % N
    refs = [b"%d 0 R" % (3 + i) for i in range(N)]
    o = dict(base); o[2] = kids(refs[:1] + [b"1 0 R"] + refs[1:]); out["kids_catalog"] = o
    o = dict(base); o[2] = kids(refs[:2] + [b"%d 0 R" % info] + refs[2:]); out["kids_info"] = o
    o = dict(base); o[2] = kids(refs[:3] + [b"%d 0 R" % (2*N+3)] + refs[3:]); out["kids_font"] = o
    o = dict(base); o[4] = o[4][:-2] + b"/Kids [5 0 R] >>"; out["page_with_kids"] = o
    o = dict(base); o[4] = o[4][:-2] + b"/Kids [4 0 R 2 0 R] >>"; out["page_with_kids_loop"] = o
    o = dict(base); o[5] = o[5].replace(b"/Type /Page ", b"/Type /Pages "); out["leaf_type_pages"] = o
    o = dict(base); o[5] = o[5].replace(b"/Type /Page ", b""); out["leaf_no_type"] = o
    o = dict(base); o[6] = o[6].replace(b"/Type /Page ", b"/Type /Pagex "); out["leaf_type_damaged"] = o
    o = dict(base); o[2] = kids(refs[:1] + [b"<< /Type /Pages /Kids [" + b" ".join(refs[1:4]) + b"] /Count 3 >>"] + refs[4:]); out["direct_pages_node"] = o
    o = dict(base); o[4] = o[4].replace(b"/Resources", b"/MediaBox [0 0 612 792] /Contents >> /X /Resources", 0); out["nothing"] = o
    res = {}
    for name, objs in out.items():
        res[name] = build(objs, info=info, **kinds()[kind])
    return res

def header_damage(kind):
    res = {}
    objs, info = page_objs(N)
    for tname, tnum in targets(N).items():
        for dmg, fn in (("otherno", lambda t, n: t.replace(b"%d 0 obj" % n, b"3%d 0 obj" % n, 1)),
                        ("objkw", lambda t, n: t.replace(b"%d 0 obj" % n, b"%d 0 obk" % n, 1)),
                        ("gen", lambda t, n: t.replace(b"%d 0 obj" % n, b"%d 1 obj" % n, 1))):
            def hook(n, text, tnum=tnum, fn=fn):
                return fn(text, n) if n == tnum else text
            res["hdr_%s_%s" % (dmg, tname)] = build(objs, info=info, body_hook=hook, **kinds()[kind])
    return res

def all_variants():
    v = {}
    for kind in kinds():
        for tname, tnum in targets(N).items():
            for d in SHIFTS:
                v["%s_shift_%s_%d" % (kind, tname, d)] = shifted(kind, tname, tnum, d)
            for k in (0, 500):
                v["%s_pastend_%s_%d" % (kind, tname, k)] = past_end(kind, tname, tnum, k)
            for k in (2, 10, 40):
                v["%s_fake_%s_%d" % (kind, tname, k)] = fake_in_stream(kind, tname, tnum, k)
            for k in (3, 30, 300):
                v["%s_older_%s_%d" % (kind, tname, k)] = older_copy(kind, tname, tnum, k)
        for name, data in tree_oddities(kind).items():
            v["%s_tree_%s" % (kind, name)] = data
        for name, data in header_damage(kind).items():
            v["%s_%s" % (kind, name)] = data
    for delta in (-7, -3, -1, 1, 2, 5, 40):
        v["objstm_first_%d" % delta] = objstm_first(delta)
    for d in (-5, 3, 1025, 1100, 3000, 8000, -1500):
        v["objstm_shift_%d" % d] = objstm_shift(d)
    return v



def _run(cmd):
    return subprocess.run(cmd, capture_output=True)


def _norm(b):
    return " ".join(b.decode("latin-1").split())


def _texts(path, n):
    return [_norm(_run(["pdftotext", "-f", str(i), "-l", str(i), path, "-"]).stdout) for i in range(1, n + 1)]


def check(tool, work, name, data):
    src = os.path.join(work, name + ".pdf")
    with open(src, "wb") as f:
        f.write(data)
    ref = src + ".qpdf.pdf"
    _run(["qpdf", src, ref])
    want = None
    if os.path.exists(ref):
        n = _run(["qpdf", "--show-npages", ref]).stdout.decode().strip()
        if n.isdigit():
            want = _texts(ref, int(n))
    out = os.path.join(work, name + ".out")
    os.makedirs(out, exist_ok=True)
    r = _run([tool, "split", src, out])
    if r.returncode < 0 or r.returncode > 1:
        return "crash", r.stderr.decode("latin-1")[-500:]
    if r.returncode == 1:
        return "failed clearly", r.stderr.decode("latin-1").strip()[-200:]
    got = []
    k = 1
    while os.path.exists(os.path.join(out, "p-%d.pdf" % k)):
        path = os.path.join(out, "p-%d.pdf" % k)
        if _run(["qpdf", "--check", path]).returncode != 0:
            return "wrong", "qpdf --check fails on " + path
        got += _texts(path, 1)
        k += 1
    if want is not None and got == want:
        return "pages as qpdf reads them", ""
    if got == ["Page %d" % i for i in range(1, N + 1)]:
        return "better than qpdf", "qpdf reads %r" % (want,)
    return "wrong", "split %r, qpdf reads %r" % (got, want)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    variants = {k: v for k, v in all_variants().items() if only in k}
    counts = {}
    wrong = []
    with tempfile.TemporaryDirectory() as work:
        with ThreadPoolExecutor(4) as ex:
            results = list(ex.map(lambda kv: (kv[0],) + check(tool, work, kv[0], kv[1]), variants.items()))
    for name, kind, note in sorted(results):
        counts[kind] = counts.get(kind, 0) + 1
        if kind in ("wrong", "crash"):
            wrong.append((name, kind, note))
    print("%d variants: %s" % (len(results), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    for name, kind, note in wrong:
        print(kind.upper(), name, note)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
