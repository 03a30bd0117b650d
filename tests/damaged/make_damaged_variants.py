#!/usr/bin/env python3
"""Makes damaged variants of several source files, the way damaged files
are met in use: objects moved away from the offsets their cross-reference
rows give, look-alike headers near those offsets, rows past the end of the
file, page trees with members that are not pages, object streams with a
wrong /First, page dictionaries with a key and no value; (made by
structure_variants.py) hybrid-reference files, pages whose content or font
is nowhere, page trees that name a page or node twice, stray encryption
dictionaries and stream lengths that disagree with the data; (made by
syntax_variants.py and cut_variants.py) names written with #xx escapes,
rows whose generation or type is wrong, malformed references, junk before
the header, a startxref on a digit, a page an update frees, streams, tails
and page-tree nodes cut inside their own structure; and (made by
mutation_variants.py) files changed at random by seeded byte flips,
deletions, insertions and block swaps; and (made by token_variants.py, only
when --only names them) the token and object kinds on sources of other
shapes (shape_sources.py): one token near a structural place replaced,
deleted or doubled, headers' numbers swapped, objects copied after %%EOF,
references off by one; and (made by value_variants.py, only when --only
names it) the value kind: one value of a page, node, resource dictionary,
font or stream dictionary replaced by a value of another kind from the same
file, or two of its values swapped.

    make_damaged_variants.py OUTDIR [--quick] [--seed N] [--no-manuals]
                             [--only KIND,...] [--sample N]

--sample N keeps N of the variants made, spread evenly over them in the
order they were made (so over every kind and source), the same N for the
same seed.

Writes OUTDIR/sources/*.pdf (undamaged), OUTDIR/variants/*.pdf and
OUTDIR/manifest.json (kind, source, target and what a sound reader shows
for each variant).  The same seed gives the same bytes.
"""

import argparse
import gzip
import json
import os
import random
import re
import shutil
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_model as pm  # noqa: E402
import structure_variants as sv  # noqa: E402
import cut_variants as cv  # noqa: E402
import syntax_variants as xv  # noqa: E402
import mutation_variants as mv  # noqa: E402
import token_variants as tv  # noqa: E402
import value_variants as vv  # noqa: E402

SHIFTS_NEG = [-1500, -300, -40, -5, -2, -1]
SHIFTS_NEAR = [1, 2, 5, 40, 300, 700, 1023, 1024]
SHIFTS_FAR = [1025, 1030, 1100, 1500, 2048, 3000, 4096, 6000, 8000]

MANUALS = [
    ("refcard", "/usr/share/doc/octave/refcard-a4.pdf"),
    ("mimespec", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"),
]


# ---------------------------------------------------------------- sources
def objstm(members, compress):
    offs, body = [], bytearray()
    for _, text in members:
        offs.append(len(body))
        body += text + b"\n"
    head = b" ".join(b"%d %d" % (n, o) for (n, _), o in zip(members, offs)) + b"\n"
    data = head + bytes(body)
    extra = b""
    if compress:
        data = zlib.compress(data)
        extra = b" /Filter /FlateDecode"
    return (b"<< /Type /ObjStm /N %d /First %d /Length %d%s >>\nstream\n" % (len(members), len(head), len(data), extra)
            + data + b"\nendstream")


def small_doc(npages, nested, xref_stream, shared_resources, rng):
    """A file whose page k shows "Page k" in one font object shared by the
    pages; every other content stream has an indirect /Length."""
    d = pm.Doc()
    d.xref_stream = xref_stream
    bodies = {}
    nodes = [2, 3, 4] if nested else [2]
    num = nodes[-1] + 1
    font, info = num, num + 1
    num += 2
    res = None
    if shared_resources:
        res = num
        num += 1
    pages, contents, lengths = [], [], []
    for k in range(1, npages + 1):
        pages.append(num)
        contents.append(num + 1)
        num += 2
        if k % 2:
            lengths.append(num)
            num += 1
        else:
            lengths.append(None)
    bodies[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    if nested:
        half = (npages + 1) // 2
        groups = [(3, pages[:half]), (4, pages[half:])]
        bodies[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count %d >>" % npages
        parent = {}
        for node, grp in groups:
            bodies[node] = (b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(b"%d 0 R" % p for p in grp)
                            + b"] /Count %d >>" % len(grp))
            for p in grp:
                parent[p] = node
    else:
        bodies[2] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages)
                     + b"] /Count %d >>" % npages)
        parent = {p: 2 for p in pages}
    bodies[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    bodies[info] = b"<< /Title (Damaged sample) /Producer (folio damaged-source tests) >>"
    if res:
        bodies[res] = b"<< /Font << /F1 %d 0 R >> /ProcSet [/PDF /Text] >>" % font
    resources = b"%d 0 R" % res if res else b"<< /Font << /F1 %d 0 R >> >>" % font
    for k, (p, c, ln) in enumerate(zip(pages, contents, lengths), 1):
        bodies[p] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
                     % (parent[p], resources, c))
        text = b"BT /F1 36 Tf 72 700 Td (Page %d) Tj ET\n" % k
        pad = bytearray()
        for _ in range(rng.randint(3, 12)):
            pad += b"% " + bytes(rng.choice(b"abcdefghij klmnop") for _ in range(70)) + b"\n"
        data = text + bytes(pad)
        length = b"%d 0 R" % ln if ln else b"%d" % len(data)
        bodies[c] = b"<< /Length %s >>\nstream\n" % length + data + b"\nendstream"
        if ln:
            bodies[ln] = b"%d" % len(data)
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info),
                 "ID": [pm.PdfString(bytes(rng.randrange(256) for _ in range(16)))] * 2}
    if not xref_stream:
        for n in sorted(bodies):
            d.objs[n] = (0, bodies[n])
            d.order.append(n)
        return d
    # Object streams: the catalog, page nodes, half the pages and the font in
    # a compressed one; the other pages, the information and half the
    # lengths in a plain one; content streams and the other lengths at top.
    half = (npages + 1) // 2
    a_members = [1] + nodes + pages[:half] + [font] + ([res] if res else [])
    ln_list = [x for x in lengths if x]
    b_members = pages[half:] + [info] + ln_list[: len(ln_list) // 2]
    top = [n for n in sorted(bodies) if n not in a_members and n not in b_members]
    sa, sb = num, num + 1
    for n in top:
        d.objs[n] = (0, bodies[n])
    d.objs[sa] = (0, objstm([(n, bodies[n]) for n in a_members], True))
    d.objs[sb] = (0, objstm([(n, bodies[n]) for n in b_members], False))
    for i, n in enumerate(a_members):
        d.comp[n] = (sa, i)
    for i, n in enumerate(b_members):
        d.comp[n] = (sb, i)
    d.order = [sa] + [n for n in top if n in contents[:half] or n in lengths[:half]] + [sb]
    d.order += [n for n in top if n not in d.order]
    return d


def real_doc(path, xref_stream, workdir, name):
    src = path
    if path.endswith(".gz"):
        src = os.path.join(workdir, name + "-unzipped.pdf")
        with gzip.open(path) as f, open(src, "wb") as g:
            shutil.copyfileobj(f, g)
    conv = os.path.join(workdir, name + "-qpdf.pdf")
    mode = "generate" if xref_stream else "disable"
    r = subprocess.run(["qpdf", "--object-streams=" + mode, src, conv], capture_output=True)
    if r.returncode not in (0, 3):
        raise RuntimeError("qpdf could not convert " + path)
    d = pm.load(conv)
    # qpdf gives every conversion a new /ID: a fixed one keeps the bytes the
    # same from run to run.
    idv = pm.PdfString(zlib.crc32(name.encode()).to_bytes(4, "big") * 4)
    d.trailer["ID"] = [idv, idv]
    # Indirect lengths on the contents of the first two pages, as many
    # producers write them.
    for p in d.pages()[:2]:
        c = d.value(p).get("Contents")
        if isinstance(c, list):
            c = c[0]
        if isinstance(c, pm.Ref) and c.num in d.objs:
            d.make_length_indirect(c.num)
    return d


# ---------------------------------------------------------------- helpers
def filler(n, rng, style, used_num):
    """n bytes to put before an object: comment lines, or an unlisted junk
    object (when n is large enough)."""
    if n <= 0:
        return b""
    if n < 3:
        return b"\n" * n
    if style == "junk" and n >= 80:
        for _ in range(4):
            head = b"%d 0 obj\n<< /Length %d >>\nstream\n" % (used_num, 0)
            tail = b"\nendstream\nendobj\n"
            dlen = n - len(head) - len(tail)
            head = b"%d 0 obj\n<< /Length %d >>\nstream\n" % (used_num, dlen)
            dlen = n - len(head) - len(tail)
            if dlen > 0:
                data = bytes(rng.choice(b"qrstuvwxyz ") for _ in range(dlen))
                out = head + data + tail
                if len(out) == n:
                    return out
    out = bytearray()
    while len(out) < n:
        left = n - len(out)
        line = min(left, rng.randint(50, 100))
        if left - line in (1, 2):
            line = left
        if line < 2:
            out += b"\n" * line
            break
        out += b"%" + bytes(rng.choice(b"xyz0123456789 ") for _ in range(line - 2)) + b"\n"
    return bytes(out)


def target_objects(d):
    """Candidates per kind: pages, contents, fonts, lengths, object streams."""
    pages = d.pages()
    contents, fonts, lengths = [], [], []
    for p in pages:
        v = d.value(p)
        c = v.get("Contents")
        for x in (c if isinstance(c, list) else [c]):
            if isinstance(x, pm.Ref) and x.num not in contents:
                contents.append(x.num)
        res = d.resolve(v.get("Resources")) or {}
        fd = d.resolve(res.get("Font")) or {}
        for x in fd.values():
            if isinstance(x, pm.Ref) and x.num not in fonts:
                fonts.append(x.num)
    for n in d.order:
        parts = pm.split_stream(d.objs[n][1])
        if parts:
            ln = pm.parse(parts[0])[0].get("Length")
            if isinstance(ln, pm.Ref) and ln.num in d.objs:
                lengths.append(ln.num)
    stms = [n for n in d.order if d.objs[n][1].lstrip().startswith(b"<<") and b"/ObjStm" in d.objs[n][1][:200]]
    # Object streams holding pages first.
    stms.sort(key=lambda s: -sum(1 for p in pages if d.comp.get(p, (None,))[0] == s))
    return {"page": pages, "content": contents, "font": fonts, "length": lengths, "objstm": stms}


def fake_body(d, kind, num, rng):
    """A stand-in for object `num` that reads differently."""
    if kind == "page":
        parent = d.value(num).get("Parent")
        par = b"/Parent %d 0 R " % parent.num if isinstance(parent, pm.Ref) else b""
        return b"<< /Type /Page " + par + b"/MediaBox [0 0 612 792] >>"
    if kind == "content":
        data = b"0 0 m 10 10 l S\n"
        return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    if kind == "font":
        return b"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
    if kind == "length":
        return b"%d" % rng.choice([3, 9, 17])
    return b"<< /Type /ObjStm /N 1 /First 4 /Length 12 >>\nstream\n1 0 << >> \nendstream"


# ---------------------------------------------------------------- kinds
class Maker:
    def __init__(self, outdir, seed):
        self.outdir, self.seed = outdir, seed
        self.variants = []

    def rng(self, *key):
        return random.Random(self.seed * 1000003 + zlib.crc32(repr(key).encode()))

    def emit(self, src, kind, name, data, target, detail, intended=True, **extra):
        """Writes a variant.  intended: True when a sound reader shows the
        source's pages, "fail" when only a failure is right, "partial" with
        damaged=[page numbers] that may be missing, "pages" with texts=[the
        page sequence the peers read], else the reference is qpdf's reading.
        quick=True puts the variant in the quick run."""
        fname = "%s--%s--%s.pdf" % (src, kind, name)
        with open(os.path.join(self.outdir, "variants", fname), "wb") as f:
            f.write(data)
        entry = {"file": fname, "source": src, "kind": kind, "target": target, "detail": detail,
                 "intended": intended}
        entry.update(extra)
        self.variants.append(entry)

    def shifts(self, src, d, targets):
        for tkind in ("page", "content", "font", "length", "objstm"):
            cands = targets[tkind]
            if not cands:
                continue
            rng = self.rng(src, "shift", tkind)
            values = rng.sample(SHIFTS_NEG, 2) + rng.sample(SHIFTS_NEAR, 2) + rng.sample(SHIFTS_FAR, 3)
            if d.page_count > 10:
                # Larger sources cost more to check: fewer shifts of each kind.
                values = values[:1] + values[2:3] + values[4:6]
            for s in values:
                num = rng.choice(cands[:8])
                v = d.copy()
                if tkind != "objstm":
                    v.extract(num)
                style = rng.choice(["comment", "junk"])
                pre = {num: filler(s, rng, style, v.max_num() + 100)} if s > 0 else {}
                data = v.write(pre=pre, row={num: (lambda o, n=num, s=s: o[n] - s)})
                self.emit(src, "shift-" + tkind, "obj%d-%+d" % (num, s), data, num, "%s %s shifted %+d (%s)" %
                          (tkind, num, s, style if s > 0 else "row ahead"))

    def fake_headers(self, src, d, targets):
        rng = self.rng(src, "fake")
        kinds = [k for k in ("page", "content", "font", "length") if targets[k]]
        for i in range(4):
            tkind = kinds[i % len(kinds)]
            num = rng.choice(targets[tkind][:6])
            v = d.copy()
            v.extract(num)
            fake = b"%d 0 obj\n" % num + fake_body(v, tkind, num, rng) + b"\nendobj\n"
            sep = rng.choice([b"\n", b" ", b"\r\n", b">"])
            junk1 = bytes(rng.choice(b"abcdefgh 0123456789") for _ in range(rng.randint(60, 200)))
            junk2 = bytes(rng.choice(b"abcdefgh ") for _ in range(rng.randint(80, 300)))
            data = junk1 + sep + fake + junk2
            host_body = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
            host = v.new_num()
            v.objs[host] = (0, host_body)
            v.order.insert(v.order.index(num), host)
            fpos = len(b"%d 0 obj\n" % host) + host_body.index(data) + len(junk1) + len(sep)
            delta = rng.choice([-1, 1]) * rng.randint(2, 40)
            far = rng.choice([0, 60, 1100, 3000])
            pre = {num: filler(far, rng, "comment", 0)}
            row = {num: (lambda o, h=host, f=fpos, dl=delta: o[h] + f + dl)}
            self.emit(src, "fake-header", "obj%d-%s-d%+d-far%d" % (num, tkind, delta, far), v.write(pre=pre, row=row),
                      num, "fake '%d 0 obj' (%s) in stream %d, row %+d from it, real %d bytes after the stream"
                      % (num, tkind, host, delta, far))

    def older_copies(self, src, d, targets):
        rng = self.rng(src, "older")
        kinds = [k for k in ("page", "content", "font", "length") if targets[k]]
        for i in range(4):
            tkind = kinds[i % len(kinds)]
            num = rng.choice(targets[tkind][:6])
            v = d.copy()
            v.extract(num)
            near = rng.randint(2, 40)
            far = rng.choice([30, 200, 1100, 5000])
            old = b"%d 0 obj\n" % num + fake_body(v, tkind, num, rng) + b"\nendobj\n"
            # Stray bytes, not a comment, before the copy: a reader that
            # skips comments must not find the copy at the offset itself.
            stray = bytes(rng.choice(b"qrstuvw") for _ in range(near - 1)) + b"\n"
            blob = stray + old + filler(far, rng, "comment", 0)
            row = {num: (lambda o, n=num, b=len(blob): o[n] - b)}
            self.emit(src, "older-copy", "obj%d-%s-near%d-far%d" % (num, tkind, near, far),
                      v.write(pre={num: blob}, row=row), num,
                      "older copy of %d (%s) %d bytes after the row's offset, the real one %d bytes after that"
                      % (num, tkind, near, far))

    def other_headers(self, src, d, targets):
        rng = self.rng(src, "other")
        kinds = [k for k in ("page", "content", "font", "length") if targets[k]]
        made = 0
        # A row pointing inside a longer header that ends in the same digits.
        for tkind in kinds:
            for num in targets[tkind][:6]:
                v = d.copy()
                v.extract(num)
                longer = [m for m in v.order if m != num and str(m).endswith(str(num))]
                if not longer:
                    continue
                m = rng.choice(longer)
                cut = len(str(m)) - len(str(num))
                row = {num: (lambda o, m=m, c=cut: o[m] + c)}
                self.emit(src, "other-header", "obj%d-in-%d" % (num, m), v.write(row=row), num,
                          "row of %s %d points at the '%d 0 obj' inside '%d 0 obj'" % (tkind, num, num, m))
                made += 1
                break
        # A row pointing at another object's header.
        for i in range(3):
            tkind = kinds[i % len(kinds)]
            num = rng.choice(targets[tkind][:6])
            v = d.copy()
            v.extract(num)
            m = rng.choice([x for x in v.order if x != num])
            self.emit(src, "other-header", "obj%d-at-%d" % (num, m), v.write(row={num: (lambda o, m=m: o[m])}),
                      num, "row of %s %d points at the header of object %d" % (tkind, num, m))
        # The object's own header damaged or carrying another number: the
        # object is nowhere in the file.
        for how in ("number", "keyword"):
            num = rng.choice(targets["page"])
            v = d.copy()
            v.extract(num)
            hdr = (b"3%d 0 obj\n" % num) if how == "number" else (b"%d 0 ojb\n" % num)
            # A page taken out of an object stream is still there, whole: a
            # reader may find it; elsewhere only a failure is right.
            self.emit(src, "own-header-damaged", "page%d-%s" % (num, how), v.write(header={num: hdr}), num,
                      "page %d's header is %r" % (num, hdr.strip()), intended=True if num in d.comp else "fail")

    def past_end(self, src, d, targets):
        rng = self.rng(src, "past")
        for tkind in ("page", "content", "font", "length", "objstm"):
            if not targets[tkind]:
                continue
            num = rng.choice(targets[tkind][:6])
            k = rng.choice([0, 1, 100, 5000, 1000000])
            v = d.copy()
            if tkind != "objstm":
                v.extract(num)
            self.emit(src, "row-past-end", "obj%d-%s-plus%d" % (num, tkind, k), v.write(past_end={num: k}), num,
                      "row of %s %d points %d bytes past the end (%s)" %
                      (tkind, num, k, "xref stream" if v.xref_stream else "classic"))

    def tree(self, src, d, targets):
        rng = self.rng(src, "tree")
        pages = targets["page"]
        nodes = d.page_nodes()

        def kids_edit(v, node, fn):
            body = v.body(node)
            m = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
            refs = re.findall(rb"\d+\s+\d+\s+R", m.group(1))
            new = fn(refs)
            v.set_body(node, body[:m.start()] + b"/Kids [" + b" ".join(new) + b"]" + body[m.end():])

        for what in ("catalog", "info"):
            ref = d.trailer.get("Root" if what == "catalog" else "Info")
            if not isinstance(ref, pm.Ref):
                continue
            v = d.copy()
            node = rng.choice(nodes)
            pos = [0]

            def ins(refs, r=ref):
                pos[0] = rng.randint(0, len(refs))
                return refs[:pos[0]] + [b"%d 0 R" % r.num] + refs[pos[0]:]
            kids_edit(v, node, ins)
            self.emit(src, "tree-nonpage-kid", "%s-in-%d-at%d" % (what, node, pos[0]), v.write(), node,
                      "the %s (%d) listed in /Kids of %d at %d" % (what, ref.num, node, pos[0]))
        # A direct /Pages dictionary in /Kids.
        for node in nodes:
            kids = d.value(node).get("Kids", [])
            idx = [i for i, k in enumerate(kids) if isinstance(k, pm.Ref) and k.num in pages]
            if len(idx) >= 2:
                v = d.copy()
                i0 = rng.choice(idx[:-1])
                m = 2 if len(idx) < 4 else rng.randint(2, 3)

                def direct(refs, i0=i0, m=m):
                    grp = refs[i0:i0 + m]
                    dd = b"<< /Type /Pages /Kids [" + b" ".join(grp) + b"] /Count %d >>" % len(grp)
                    return refs[:i0] + [dd] + refs[i0 + m:]
                kids_edit(v, node, direct)
                self.emit(src, "tree-direct-pages", "node%d-at%d-n%d" % (node, i0, m), v.write(), node,
                          "kids %d..%d of %d wrapped in a direct /Pages dictionary" % (i0, i0 + m - 1, node))
                break
        # A page that carries /Kids.
        for how in ("empty", "self", "parent", "other"):
            p = rng.choice(pages)
            v = d.copy()
            body = v.body(p)
            par = v.value(p).get("Parent")
            other = rng.choice([x for x in pages if x != p] or [p])
            kid = {"empty": b"", "self": b"%d 0 R" % p,
                   "parent": b"%d 0 R" % (par.num if isinstance(par, pm.Ref) else p),
                   "other": b"%d 0 R" % other}[how]
            i = body.index(b"<<") + 2
            v.set_body(p, body[:i] + b" /Kids [" + kid + b"]" + body[i:])
            self.emit(src, "tree-page-with-kids", "page%d-%s" % (p, how), v.write(), p,
                      "page %d carries /Kids [%s]" % (p, kid.decode()))
        # A leaf whose /Type says /Pages.
        for p in rng.sample(pages, min(2, len(pages))):
            v = d.copy()
            body = v.body(p)
            v.set_body(p, re.sub(rb"/Type\s*/Page(?![a-zA-Z])", b"/Type /Pages", body, count=1))
            self.emit(src, "tree-leaf-type-pages", "page%d" % p, v.write(), p, "page %d has /Type /Pages" % p)

    def key_without_value(self, src, d, targets):
        rng = self.rng(src, "key")
        pages = targets["page"]
        for key in ("Contents", "Rotate", "Annots"):
            p = rng.choice(pages)
            v = d.copy()
            body = v.body(p)
            intended = True
            if key == "Contents":
                m = re.search(rb"/Contents\s*(\d+\s+\d+\s+R|\[[^\]]*\])", body)
                if not m:
                    continue
                body = body[:m.start()] + body[m.end():]
                intended = False  # the page has no contents now
            e = body.rindex(b">>")
            body = body[:e].rstrip() + b" /" + key.encode() + b" >>" + body[e + 2:]
            v.set_body(p, body)
            self.emit(src, "key-without-value", "page%d-%s" % (p, key), v.write(), p,
                      "page %d's dictionary ends with /%s and no value" % (p, key), intended)

    def objstm_first(self, src, d, targets):
        rng = self.rng(src, "first")
        for delta in rng.sample([-7, -3, -1, 1, 2, 5, 20], 4):
            stm = targets["objstm"][0]
            v = d.copy()
            body = v.objs[stm][1]
            m = re.search(rb"/First\s+(\d+)", body)
            new = b"/First %d" % max(0, int(m.group(1)) + delta)
            v.objs[stm] = (v.objs[stm][0], body[:m.start()] + new + body[m.end():])
            self.emit(src, "objstm-wrong-first", "stm%d-%+d" % (stm, delta), v.write(), stm,
                      "object stream %d's /First off by %+d" % (stm, delta))

    def all_kinds(self, src, d, path):
        t = target_objects(d)
        d.page_count = len(t["page"])
        self.shifts(src, d, t)
        self.fake_headers(src, d, t)
        self.older_copies(src, d, t)
        self.other_headers(src, d, t)
        self.past_end(src, d, t)
        self.tree(src, d, t)
        self.key_without_value(src, d, t)
        if t["objstm"]:
            self.objstm_first(src, d, t)
        # The kinds added later draw on their own random streams, so the
        # variants above keep their bytes.
        work = os.path.join(self.outdir, "sources")
        if src.startswith("gen-"):
            sv.hybrid(self, src, d, t)
            sv.nowhere(self, src, d, t)
            if src.endswith("-flat"):
                sv.stream_length(self, src, d, t)
        sv.shared_tree(self, src, d, t, work)
        sv.stray_encrypt(self, src, d, t, path, work)
        # Escaped names, cut streams, tails and nodes, odd rows and
        # references.
        gen_classic = src.startswith("gen-") and not d.xref_stream
        cv.stream_cut(self, src, d, t)
        cv.endstream_cut(self, src, d, t)
        xv.escaped_encrypt(self, src, d, t, path, work)
        xv.rows(self, src, d, t)
        if gen_classic:
            xv.escaped_names(self, src, d, t, work)
            cv.tail_cut(self, src, d, t, work)
            cv.kids_cut(self, src, d, t)
            xv.bad_references(self, src, d, t)
            xv.junk_and_startxref(self, src, d, t)
            xv.freed_page(self, src, d, t)


def page_texts(path):
    r = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True)
    pages = r.stdout.split(b"\f")
    if pages and pages[-1].strip() == b"":
        pages.pop()
    return [" ".join(p.decode("utf-8", "replace").split()) for p in pages]


QUICK = {
    "hybrid-xrefstm": "gen-classic-tree--hybrid-xrefstm--several-omit-newest.pdf",
    "page-object-nowhere": "gen-classic-tree--page-object-nowhere--font%d-first-met-page3-content.pdf",
    "tree-shared-node": "gen-classic-tree--tree-shared-node--leaf-in-two-kids-counted.pdf",
    "stray-encrypt": "gen-classic-flat--stray-encrypt--wrong-startxref.pdf",
    "stream-length-wrong": "gen-classic-flat--stream-length-wrong--short-in-text-direct-obj%d.pdf",
    "escaped-name": "gen-classic-tree--escaped-name--inherited-Resources-node4.pdf",
    "stream-cut": "gen-classic-flat--stream-cut--page4-obj14-padding-%d.pdf",
    "endstream-cut": "gen-classic-flat--endstream-cut--page1-obj6-at+2-n9.pdf",
    "tail-cut": "gen-classic-flat--tail-cut--font-in-update-before-startxref.pdf",
    "kids-cut": "gen-classic-flat--kids-cut--node2-in-ref%d.pdf",
    "row-generation": "gen-classic-flat--row-generation--font%d-gen%d.pdf",
    "row-type": "gen-classic-tree--row-type--content%d-F.pdf",
    "bad-reference": "gen-classic-flat--bad-reference--page%d-contents-other.pdf",
    "junk-before-header": "gen-classic-tree--junk-before-header--%d-from-file.pdf",
    "startxref-digit": "gen-classic-flat--startxref-digit--row.pdf",
    "freed-page": "gen-classic-flat--freed-page--page4-gen1.pdf",
}


QUICK_MUTATIONS = 10
# Small self-made mutation sources added later, a few variants of each in the
# quick run besides the ten above.
QUICK_LATER = {"mut-diffs": 2, "mut-update": 2}
MUTATIONS_OWN = 330   # per self-made source (4 of them)
MUTATIONS_REAL = 240  # per real manual's first pages (3 of them)
# The sources added later: per self-made one (2), per manual's first pages
# (4) and per manual as shipped (2; each check reads the whole manual).
MUTATIONS_LATER = (200, 120, 60)


def quick_subset(variants):
    """About 70 variants of the generated sources, every kind represented:
    two of each early kind, one chosen of each later one, a sample of the
    mutations."""
    by_kind = {}
    later = {}
    out = []
    for v in variants:
        if v["kind"] == "mutation" and v["source"] in QUICK_LATER:
            later.setdefault(v["source"], []).append(v)
        elif v["kind"] in QUICK:
            if re.fullmatch(re.escape(QUICK[v["kind"]]).replace("%d", r"\d+"), v["file"]) and \
                    not any(o["kind"] == v["kind"] for o in out):
                out.append(v)
        elif v["source"].startswith(("gen-", "mut-type3-")):
            by_kind.setdefault(v["kind"], []).append(v)
    for kind in sorted(by_kind):
        lst = by_kind[kind]
        keep = QUICK_MUTATIONS if kind == "mutation" else 2
        step = max(1, len(lst) // keep)
        out += lst[::step][:keep]
    for src in sorted(later):
        lst = later[src]
        out += lst[::len(lst) // QUICK_LATER[src]][:QUICK_LATER[src]]
    return out


def sample_evenly(variants, n):
    """The names of n variants spread evenly over the list."""
    step = len(variants) / float(n)
    return {variants[int(k * step)]["file"] for k in range(n)}


def write_sources(manifest, outdir, made):
    for name, data in made.items():
        path = os.path.join(outdir, "sources", name + ".pdf")
        if name not in manifest["sources"]:
            with open(path, "wb") as f:
                f.write(data)
            manifest["sources"][name] = {"file": path, "texts": page_texts(path),
                                         "xref_stream": b"/XRef" in data}


NEW_KINDS = tv.KINDS | {vv.KIND}


def make_new_kinds(a, kinds):
    """Only the token, object and value kinds asked for."""
    for sub in ("sources", "variants"):
        os.makedirs(os.path.join(a.outdir, sub), exist_ok=True)
    mk = Maker(a.outdir, a.seed)
    manifest = {"seed": a.seed, "sources": {}, "variants": []}
    real = not a.quick and not a.no_manuals
    if kinds & tv.KINDS:
        write_sources(manifest, a.outdir, tv.make(mk, a.seed, kinds, real))
    if vv.KIND in kinds:
        write_sources(manifest, a.outdir, vv.make(mk, a.seed, real, os.path.join(a.outdir, "sources"), small_doc))
    variants = mk.variants
    if a.sample is not None and a.sample < len(variants):
        keep = sample_evenly(variants, a.sample)
        for v in variants:
            if v["file"] not in keep:
                os.unlink(os.path.join(a.outdir, "variants", v["file"]))
        variants = [v for v in variants if v["file"] in keep]
    manifest["variants"] = variants
    with open(os.path.join(a.outdir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    print("%d variants of %d sources in %s" % (len(variants), len(manifest["sources"]), a.outdir))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=33)
    ap.add_argument("--quick", action="store_true", help="keep about 70 variants of the small sources")
    ap.add_argument("--no-manuals", action="store_true")
    ap.add_argument("--only", help="keep only these kinds (comma-separated)")
    ap.add_argument("--sample", type=int, help="keep this many variants, spread over all made")
    a = ap.parse_args()
    asked = set(a.only.split(",")) if a.only else set()
    if asked & NEW_KINDS:
        if not asked <= NEW_KINDS:
            ap.error("the token, object and value kinds are made apart from the others")
        return make_new_kinds(a, asked)
    for sub in ("sources", "variants"):
        os.makedirs(os.path.join(a.outdir, sub), exist_ok=True)
    mk = Maker(a.outdir, a.seed)
    srcs = {}
    rng = random.Random(a.seed)
    srcs["gen-classic-flat"] = small_doc(6, False, False, False, rng)
    srcs["gen-classic-tree"] = small_doc(7, True, False, True, rng)
    srcs["gen-xref-flat"] = small_doc(6, False, True, False, rng)
    srcs["gen-xref-tree"] = small_doc(7, True, True, True, rng)
    if not a.quick and not a.no_manuals:
        for name, path in MANUALS:
            if not os.path.exists(path):
                continue
            for xs in (False, True):
                n = "man-%s-%s" % (name, "xref" if xs else "classic")
                srcs[n] = real_doc(path, xs, os.path.join(a.outdir, "sources"), n)
    manifest = {"seed": a.seed, "sources": {}, "variants": []}
    for name, d in srcs.items():
        path = os.path.join(a.outdir, "sources", name + ".pdf")
        with open(path, "wb") as f:
            f.write(d.write())
        manifest["sources"][name] = {"file": path, "texts": page_texts(path), "xref_stream": d.xref_stream}
        mk.all_kinds(name, d, path)
    # The mutation kind: the Helvetica sources, self-made Type 3, encoding
    # and update ones, and real manuals (the quick run keeps a sample of the
    # self-made ones).
    own = {n: srcs[n].write() for n in ("gen-classic-flat", "gen-classic-tree")}
    manuals = not a.quick and not a.no_manuals
    later = MUTATIONS_LATER if manuals else (MUTATIONS_LATER[0], 0, 0)
    made = mv.make(mk, own, MUTATIONS_OWN, MUTATIONS_REAL if manuals else 0,
                   os.path.join(a.outdir, "sources"), a.seed, later)
    write_sources(manifest, a.outdir, made)
    variants = mk.variants
    if a.sample is not None and a.sample < len(variants):
        keep = sample_evenly(variants, a.sample)
        for v in variants:
            if v["file"] not in keep:
                os.unlink(os.path.join(a.outdir, "variants", v["file"]))
        variants = [v for v in variants if v["file"] in keep]
    if a.only:
        kinds = set(a.only.split(","))
        for v in variants:
            if v["kind"] not in kinds:
                os.unlink(os.path.join(a.outdir, "variants", v["file"]))
        variants = [v for v in variants if v["kind"] in kinds]
    if a.quick:
        keep = quick_subset(variants)
        names = {v["file"] for v in keep}
        for v in variants:
            if v["file"] not in names:
                os.unlink(os.path.join(a.outdir, "variants", v["file"]))
        variants = keep
    manifest["variants"] = variants
    with open(os.path.join(a.outdir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    print("%d variants of %d sources in %s" % (len(variants), len(manifest["sources"]), a.outdir))


if __name__ == "__main__":
    main()
