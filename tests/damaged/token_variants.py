"""The token and object kinds of the damaged-source campaign, made on the
sources of shape_sources.py and judged, as mutations are, against what qpdf
and mutool read from each variant:

  token   one token near a structural place (a dictionary key such as
          /Kids, /Resources, /Length or /Type, a /Type value, a reference's
          numbers or its "R", an object's "obj", "stream", "endstream" or
          "endobj", the table's keywords, the header line) replaced by
          another token of the same file, deleted or doubled; where the
          length can be kept (spaces added, or white space after it taken)
          half of them keep every offset right, so the table still leads to
          the damaged object
  object  two object headers' numbers swapped (equal digit counts); an
          object's text (a top-level one or one out of an object stream)
          copied after the last %%EOF, with and without a table section of
          its own, under its own number and under another in-use one; a
          reference's number off by one (equal digit counts)

The variants of a source come from its own random stream and are numbered,
so a seed gives the same bytes.  The file's tokens are read by a small
reader of the format's token rules (stream data skipped, except in a stored
object stream, whose objects are tokens of the file too).
"""

import re
import zlib

import pdf_model as pm
import shape_sources as ss

WS = b"\x00\t\n\x0c\r "
DELIM = b"()<>[]{}/%"
KEYS = {b"/Type", b"/Kids", b"/Resources", b"/Length", b"/Contents", b"/Parent", b"/MediaBox", b"/CropBox",
        b"/Rotate", b"/Font", b"/Count", b"/Root", b"/Pages", b"/Size", b"/Prev", b"/First", b"/N", b"/Filter",
        b"/XObject", b"/Encoding", b"/Differences", b"/Index", b"/W", b"/ObjStm", b"/XRef"}
KEYWORDS = {b"R", b"obj", b"endobj", b"stream", b"endstream", b"xref", b"trailer", b"startxref"}
KINDS = {"token", "object"}
TOKENS_PER_SOURCE = (400, 150)   # per self-made source, per shipped manual
OBJECTS_PER_SOURCE = (300, 100)


def tokens(data):
    """[(start, end, kind)] of the file's tokens; kind: "num", "name",
    "word", "delim", "str", "hex" or "head" (the header line)."""
    out = []
    n = len(data)
    if data.startswith(b"%PDF"):
        e = data.find(b"\n")
        out.append((0, e if e > 0 else 8, "head"))
    i = 0
    last_obj = 0
    while i < n:
        c = data[i]
        if c in WS:
            i += 1
            continue
        if c == 0x25:  # comment
            while i < n and data[i] not in b"\r\n":
                i += 1
            continue
        s = i
        if data.startswith(b"<<", i) or data.startswith(b">>", i):
            i += 2
            kind = "delim"
        elif c in b"[]{}":
            i += 1
            kind = "delim"
        elif c == 0x28:  # literal string
            depth, i = 1, i + 1
            while i < n and depth:
                if data[i] == 0x5C:
                    i += 1
                elif data[i] == 0x28:
                    depth += 1
                elif data[i] == 0x29:
                    depth -= 1
                i += 1
            kind = "str"
        elif c == 0x3C:
            e = data.find(b">", i)
            i = n if e < 0 else e + 1
            kind = "hex"
        elif c == 0x29 or c == 0x3E:
            i += 1
            kind = "delim"
        else:
            i += 1
            while i < n and data[i] not in WS and data[i] not in DELIM:
                i += 1
            word = data[s:i]
            kind = "name" if c == 0x2F else "num" if re.fullmatch(rb"[+-]?(\d+\.?\d*|\.\d+)", word) else "word"
            if word == b"obj":
                last_obj = i
            if word == b"stream":
                out.append((s, i, kind))
                head = data[last_obj:s]
                stored_objstm = b"/ObjStm" in head and b"/Filter" not in head
                if not stored_objstm:
                    e = data.find(b"endstream", i)
                    i = n if e < 0 else e
                continue
        out.append((s, i, kind))
    return out


def structural(data, toks):
    """Indexes of the tokens at structural places."""
    out = []
    for k, (s, e, kind) in enumerate(toks):
        t = data[s:e]
        if kind == "head" or t in KEYWORDS or t in KEYS:
            out.append(k)
        elif kind == "name" and k and data[toks[k - 1][0]:toks[k - 1][1]] == b"/Type":
            out.append(k)
        elif kind == "num" and k + 2 < len(toks) and data[toks[k + 2][0]:toks[k + 2][1]] in (b"R", b"obj"):
            out.append(k)
    return out


def headers(data, toks):
    """[(number, generation, header start, number end, object end)] of the
    top-level objects ("N G obj" ... "endobj")."""
    out = []
    for k in range(len(toks) - 2):
        s, e, kind = toks[k]
        if kind == "num" and toks[k + 1][2] == "num" and data[toks[k + 2][0]:toks[k + 2][1]] == b"obj":
            try:
                num, gen = int(data[s:e]), int(data[toks[k + 1][0]:toks[k + 1][1]])
            except ValueError:
                continue
            end = data.find(b"endobj", toks[k + 2][1])
            if end > 0:
                out.append((num, gen, s, e, end + 6))
    return out


def what(body):
    for pat, name in ((rb"/Type\s*/Pages\b", "node"), (rb"/Type\s*/Page\b", "page"), (rb"/Type\s*/ObjStm", "objstm"),
                      (rb"/Type\s*/XRef", "xrefstm"), (rb"/Type\s*/Font", "font"), (rb"/Type\s*/Catalog", "catalog")):
        if re.search(pat, body[:400]):
            return name
    return "stream" if re.search(rb">>\s*stream", body[:2000]) else "other"


def set_length(data, s, e, new, keep):
    """data with data[s:e] replaced by new; with keep, the bytes after are
    padded with spaces or their white space taken so that the length stays
    (None when it cannot)."""
    grow = len(new) - (e - s)
    if not keep or grow == 0:
        return data[:s] + new + data[e:]
    if grow < 0:
        return data[:s] + new + b" " * -grow + data[e:]
    j = e
    while j < len(data) and data[j] in WS:
        j += 1
    if j - e > grow or (j - e == grow and j < len(data) and data[j] in DELIM):
        j = e + grow
    else:
        return None
    return data[:s] + new + data[j:]


def token_variants(mk, src, data, count):
    toks = tokens(data)
    places = structural(data, toks)
    if not places:
        return
    rng = mk.rng(src, "token")
    body_toks = [t for t in toks if t[2] != "head"]
    for i in range(count):
        k = rng.choice(places)
        k = min(len(toks) - 1, max(0, k + rng.choice([0, 0, 0, 0, -1, 1, -2, 2])))
        s, e, kind = toks[k]
        op = rng.choice(["replace", "replace", "delete", "double"])
        keep = rng.random() < 0.5
        old = data[s:e]
        if op == "replace":
            same = [t for t in body_toks if t[2] == kind and data[t[0]:t[1]] != old]
            pool = same if same and rng.random() < 0.5 else body_toks
            t = rng.choice(pool)
            new = data[t[0]:t[1]]
        elif op == "delete":
            new = b""
        else:
            new = old + (b"\n" if kind == "head" else b" ") + old
        out = set_length(data, s, e, new, keep) if kind != "head" or not keep else None
        if out is None:
            keep = False
            out = data[:s] + new + data[e:]
        if out == data:
            continue
        mk.emit(src, "token", "%04d-%s-%s" % (i, op, "kept" if keep else "shifted"), out, None,
                "%s %r (%s) at %d%s%s" % (op, old[:30], kind, s, " by %r" % new[:30] if op == "replace" else "",
                                         ", offsets kept" if keep else ""), intended="peers")


def trailer_of(data):
    """(trailer dictionary, offset of the last section, whether it is a
    cross-reference stream) of the file's newest section; None when it
    cannot be read."""
    m = list(re.finditer(rb"startxref\s+(\d+)", data))
    if not m:
        return None
    at = int(m[-1].group(1))
    try:
        if data.startswith(b"xref", at):
            t = data.find(b"trailer", at)
            return pm.parse(data, t + 7)[0], at, False
        h = re.compile(rb"\d+\s+\d+\s+obj").match(data, at)
        return pm.parse(data, h.end())[0], at, True
    except (pm.ParseError, AttributeError, ValueError):
        return None


def with_section(data, num, gen, text):
    """data with "num gen obj" text appended and a table section that lists
    it, of the kind of the file's newest one."""
    tr = trailer_of(data)
    if tr is None:
        return None
    t, prev, stream = tr
    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    pos = len(out)
    out += b"%d %d obj\n" % (num, gen) + text + b"\nendobj\n"
    size = max(int(t.get("Size", 0)), num + 1)
    keep = {k: t[k] for k in ("Root", "Info", "ID") if k in t}
    if not stream:
        xpos = len(out)
        out += b"xref\n%d 1\n%010d %05d n \n" % (num, pos, gen)
        keep.update({"Size": size, "Prev": prev})
        out += b"trailer\n" + pm.ser(keep) + b"\nstartxref\n%d\n%%%%EOF\n" % xpos
        return bytes(out)
    xnum = size
    xpos = len(out)
    rows = bytes([1]) + pos.to_bytes(4, "big") + gen.to_bytes(2, "big")
    rows += bytes([1]) + xpos.to_bytes(4, "big") + b"\0\0"
    z = zlib.compress(rows)
    keep.update({"Type": pm.Name("XRef"), "Size": xnum + 1, "Prev": prev, "Index": [num, 1, xnum, 1],
                 "W": [1, 4, 2], "Filter": pm.Name("FlateDecode"), "Length": len(z)})
    out += b"%d 0 obj\n" % xnum + pm.ser(keep) + b"\nstream\n" + z + b"\nendstream\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xpos
    return bytes(out)


def object_texts(data, heads):
    """{number: (generation, text, what)} of the top-level objects and of
    the objects of the file's object streams that the model reads."""
    out = {}
    for num, gen, s, _, end in heads:
        body = data[s:end]
        m = re.match(rb"\d+\s+\d+\s+obj\s?", body)
        text = body[m.end():len(body) - 6].rstrip(b"\r\n")
        out[num] = (gen, text, what(text))
    try:
        doc = pm.Doc()
        doc.objs = {num: (gen, text) for num, (gen, text, _) in out.items()}
        for num, (gen, text, kind) in list(out.items()):
            if kind == "objstm":
                for k, (n, t) in enumerate(doc.objstm_members(num)):
                    out.setdefault(n, (0, t, what(t)))
    except Exception:  # an object stream the model cannot read gives nothing
        pass
    return out


def object_variants(mk, src, data, count):
    toks = tokens(data)
    heads = headers(data, toks)
    if len(heads) < 2:
        return
    texts = object_texts(data, heads)
    refs = [k for k in range(len(toks) - 2) if toks[k][2] == "num" and toks[k + 1][2] == "num"
            and data[toks[k + 2][0]:toks[k + 2][1]] == b"R"]
    main = [n for n, v in texts.items() if v[2] in ("page", "node", "objstm", "font", "stream", "catalog")]
    rng = mk.rng(src, "object")
    for i in range(count):
        how = rng.choice(["swap", "swap", "tail", "tail", "tail", "ref"])
        if how == "swap":
            pool = [h for h in heads if texts[h[0]][2] in ("page", "node", "objstm", "font", "stream")] or heads
            a = rng.choice(pool)
            same = [h for h in heads if h[0] != a[0] and len(str(h[0])) == len(str(a[0]))]
            if not same:
                continue
            b = rng.choice(same)
            out = bytearray(data)
            out[a[2]:a[3]] = b"%d" % b[0]
            out[b[2]:b[3]] = b"%d" % a[0]
            mk.emit(src, "object", "%04d-swap" % i, bytes(out), None, "headers of %d (%s) and %d (%s) swapped"
                    % (a[0], texts[a[0]][2], b[0], texts[b[0]][2]), intended="peers")
        elif how == "tail":
            num = rng.choice(main or list(texts))
            gen, text, kind = texts[num]
            other = rng.random() < 0.5
            under = num
            if other:
                cands = [n for n in main if n != num] or [n for n in texts if n != num]
                under = rng.choice(cands)
                gen = texts[under][0]
            table = rng.random() < 0.5
            if table:
                out = with_section(data, under, gen, text)
                if out is None:
                    continue
            else:
                out = data + (b"" if data.endswith(b"\n") else b"\n") + b"%d %d obj\n" % (under, gen) + text + \
                    b"\nendobj\n"
            mk.emit(src, "object", "%04d-tail-%s-%s" % (i, "other" if other else "own", "table" if table else "bare"),
                    out, None, "object %d (%s) copied after %%%%EOF as %d%s" % (
                        num, kind, under, " with a table section" if table else ""), intended="peers")
        else:
            if not refs:
                continue
            k = rng.choice(refs)
            s, e, _ = toks[k]
            n = int(data[s:e])
            new = n + rng.choice([-1, 1])
            if new < 0 or len(str(new)) != e - s:
                new = n - 1 if new > n else n + 1
            if new < 0 or len(str(new)) != e - s:
                continue
            out = data[:s] + b"%d" % new + data[e:]
            mk.emit(src, "object", "%04d-ref" % i, out, None, "reference %d at %d made %d" % (n, s, new),
                    intended="peers")


def make(mk, seed, kinds, real=True):
    """Writes the token and object variants (kinds: the names asked for) of
    the shape sources; returns {source: bytes}."""
    import random
    srcs = ss.sources(random.Random(seed * 7727 + 5), real)
    for name, data in sorted(srcs.items()):
        shipped = name.startswith("shape-ship-")
        if "token" in kinds:
            token_variants(mk, name, data, TOKENS_PER_SOURCE[shipped])
        if "object" in kinds:
            object_variants(mk, name, data, OBJECTS_PER_SOURCE[shipped])
    return srcs
