"""The value kind of the damaged-source campaign: one value of a page, a
page-tree node, a resource dictionary, a font (with its encoding) or a
stream dictionary, or one element of an array there, replaced by a value of
another kind taken from the same file, or two keys' values of one such
dictionary swapped.  Judged, as mutations are, against what qpdf and mutool
read from each variant.

  entry    a dictionary value replaced; the keys the engine reads are aimed
           at most (/Resources, /MediaBox, /Kids, /Length, /Font, /Encoding
           and the like)
  element  one element of an array there (a box's number, a kid, a width,
           a /Differences entry, a content stream of an array) replaced
  swap     two values of one dictionary swapped (offsets always kept)

A replacement is an integer, a real, a name, a string, an array, a
dictionary or a boolean written somewhere in the same file, null, or a
reference: to an object of another kind than the one it replaces (a stream,
a page, a node, a font, the catalog, a number, an array), to a number the
file does not hold, to object 0, to an object under another generation, or
to an object holding null (added by an update section of the file's own
table kind).  Where the replacement is no longer than the old value, most
variants pad it with spaces so every offset stays right; the others shift
what follows (the table is then wrong and the file must be rebuilt).  A
member of a compressed object stream is changed in the stream's decoded
data, and the stream is written again, compressed, in an update section
(its members' offsets padded or shifted the same way).

The file's text is read with the campaign's tokenizer (token_variants.py),
the values built from its tokens; stream data is skipped except in a stored
object stream, whose members are read in place.  Each source's variants
come from its own random stream, so a seed gives the same bytes.
"""

import hashlib
import re
import zlib

import mutation_variants as mv
import shape_sources as ss
import token_variants as tv

KIND = "value"
AIMED = {b"/Resources", b"/MediaBox", b"/CropBox", b"/Rotate", b"/Parent", b"/Kids", b"/Count", b"/Contents",
         b"/Font", b"/XObject", b"/Length", b"/Filter", b"/Type", b"/Subtype", b"/BaseFont", b"/Widths",
         b"/FirstChar", b"/Encoding", b"/Differences"}
# Variants per source: self-made, a manual's first pages, a manual as shipped.
PER_SOURCE = (130, 80, 70)
# Share of variants that keep every offset where the replacement fits.
KEEP = 0.65
# Values longer than this are not taken as replacements.
POOL_LIMIT = 3000
WS = tv.WS
DELIM = tv.DELIM


class Node:
    """A value read from tokens: kind ("int", "real", "name", "str",
    "array", "dict", "ref", "bool", "null"), its span [s, e) in its buffer,
    the entries of a dictionary ([(key bytes, key start, value)]) or the
    elements of an array, and a reference's numbers."""
    __slots__ = ("kind", "s", "e", "items", "num", "gen")

    def __init__(self, kind, s, e, items=None, num=0, gen=0):
        self.kind, self.s, self.e, self.items, self.num, self.gen = kind, s, e, items, num, gen


class Bad(Exception):
    pass


def value_at(buf, toks, k, depth=0):
    """(Node, index of the token after it) of the value starting at token k."""
    if depth > 60 or k >= len(toks):
        raise Bad()
    s, e, kind = toks[k]
    t = buf[s:e]
    if t == b"<<":
        items, k = [], k + 1
        while True:
            if k >= len(toks):
                raise Bad()
            ks, ke, kk = toks[k]
            if buf[ks:ke] == b">>":
                return Node("dict", s, ke, items), k + 1
            if kk != "name":
                raise Bad()
            v, k = value_at(buf, toks, k + 1, depth + 1)
            items.append((buf[ks:ke], ks, v))
    if t == b"[":
        items, k = [], k + 1
        while True:
            if k >= len(toks):
                raise Bad()
            if buf[toks[k][0]:toks[k][1]] == b"]":
                return Node("array", s, toks[k][1], items), k + 1
            v, k = value_at(buf, toks, k, depth + 1)
            items.append(v)
    if kind == "num":
        if b"." in t:
            return Node("real", s, e), k + 1
        if k + 2 < len(toks) and toks[k + 1][2] == "num" and buf[toks[k + 2][0]:toks[k + 2][1]] == b"R" \
                and b"." not in buf[toks[k + 1][0]:toks[k + 1][1]]:
            try:
                return Node("ref", s, toks[k + 2][1], num=int(t), gen=int(buf[toks[k + 1][0]:toks[k + 1][1]])), k + 3
            except ValueError:
                raise Bad()
        return Node("int", s, e), k + 1
    if kind == "name":
        return Node("name", s, e), k + 1
    if kind in ("str", "hex"):
        return Node("str", s, e), k + 1
    if t in (b"true", b"false"):
        return Node("bool", s, e), k + 1
    if t == b"null":
        return Node("null", s, e), k + 1
    raise Bad()


def entry(node, key):
    """The value of key (bytes with its slash) in a dictionary node."""
    if node is None or node.kind != "dict":
        return None
    for k, _, v in node.items:
        if k == key:
            return v
    return None


class Obj:
    """An object read from the file: number, generation, value, whether it
    is a stream, and where its text lies (buffer key: None for the file,
    else the number of the compressed object stream holding it)."""
    __slots__ = ("num", "gen", "node", "stream", "buf", "what")

    def __init__(self, num, gen, node, stream, buf):
        self.num, self.gen, self.node, self.stream, self.buf, self.what = num, gen, node, stream, buf, "other"


def members(buf, toks, k, n, where, out):
    """Reads n object-stream members starting at token k (the header's 2n
    integers, then the values)."""
    nums = []
    for j in range(n):
        if k + 2 * j + 1 >= len(toks):
            return
        try:
            nums.append(int(buf[toks[k + 2 * j][0]:toks[k + 2 * j][1]]))
        except ValueError:
            return
    k += 2 * n
    for num in nums:
        try:
            v, k = value_at(buf, toks, k)
        except Bad:
            return
        out[num] = Obj(num, 0, v, False, where)


def read_file(data):
    """({number: Obj}, {compressed object stream's number: (decoded data,
    its tokens, the stream's Obj)}) of the file; a later object under a
    number replaces an earlier one."""
    toks = tv.tokens(data)
    objs, comp = {}, {}
    k = 0
    while k + 3 < len(toks):
        s, e, kind = toks[k]
        if not (kind == "num" and toks[k + 1][2] == "num" and data[toks[k + 2][0]:toks[k + 2][1]] == b"obj"):
            k += 1
            continue
        try:
            num, gen = int(data[s:e]), int(data[toks[k + 1][0]:toks[k + 1][1]])
            node, k2 = value_at(data, toks, k + 3)
        except (Bad, ValueError):
            k += 3
            continue
        stream = k2 < len(toks) and data[toks[k2][0]:toks[k2][1]] == b"stream"
        o = Obj(num, gen, node, stream, None)
        objs[num] = o
        k = k2
        typ = entry(node, b"/Type")
        if not stream or typ is None or data[typ.s:typ.e] != b"/ObjStm":
            continue
        n = entry(node, b"/N")
        if n is None or n.kind != "int":
            continue
        if entry(node, b"/Filter") is None:
            members(data, toks, k2 + 1, int(data[n.s:n.e]), None, objs)
            continue
        dec = decoded(data, node, toks[k2][1])
        if dec is None:
            continue
        dtoks = [t for t in tv.tokens(dec) if t[2] != "head"]
        comp[num] = (dec, dtoks, o)
        members(dec, dtoks, 0, int(data[n.s:n.e]), num, objs)
    return objs, comp


def decoded(data, node, after_kw):
    """The decoded data of a Flate object stream with no predictor whose
    "stream" keyword ends at after_kw, or None."""
    f = entry(node, b"/Filter")
    if data[f.s:f.e] != b"/FlateDecode" or entry(node, b"/DecodeParms") is not None:
        return None
    ln = entry(node, b"/Length")
    if ln is None or ln.kind != "int":
        return None
    start = after_kw + (2 if data.startswith(b"\r\n", after_kw) else 1)
    end = start + int(data[ln.s:ln.e])
    try:
        return zlib.decompress(data[start:end])
    except zlib.error:
        return None


def show(t, n=30):
    t = t.decode("latin-1")
    return t if len(t) <= n else t[:n] + "..."


def text(data, comp, o, node):
    buf = data if o.buf is None else comp[o.buf][0]
    return buf[node.s:node.e]


def classify(data, comp, objs):
    """Sets each object's kind; returns the objects whose dictionaries are
    aimed at."""
    def name(o, key):
        v = entry(o.node, key)
        return text(data, comp, o, v) if v is not None and v.kind == "name" else None

    for o in objs.values():
        typ = name(o, b"/Type")
        if o.node.kind != "dict":
            o.what = {"int": "number", "real": "number", "array": "array"}.get(o.node.kind, "other")
        elif typ == b"/ObjStm" or typ == b"/XRef":
            o.what = "objstm" if typ == b"/ObjStm" else "xref"
        elif typ == b"/Page":
            o.what = "page"
        elif typ == b"/Pages" or entry(o.node, b"/Kids") is not None:
            o.what = "node"
        elif typ in (b"/Font", b"/Encoding", b"/FontDescriptor", b"/Catalog"):
            o.what = typ[1:].decode().lower()
        elif o.stream:
            o.what = "stream"
        else:
            o.what = "dict"

    def mark(v, what):
        if v is not None and v.kind == "ref" and v.num in objs and objs[v.num].what == "dict":
            objs[v.num].what = what
    for o in list(objs.values()):
        if o.what in ("page", "node"):
            mark(entry(o.node, b"/Resources"), "resources")
        r = entry(o.node, b"/Resources")
        if o.what == "resources" or (r is not None and r.kind == "dict"):
            fonts = entry(o.node if o.what == "resources" else r, b"/Font")
            if fonts is not None and fonts.kind == "ref" and fonts.num in objs:
                fonts = objs[fonts.num].node if objs[fonts.num].node.kind == "dict" else None
            for _, _, v in (fonts.items if fonts is not None and fonts.kind == "dict" else []):
                mark(v, "font")
    for o in list(objs.values()):
        if o.what == "resources":
            fonts = entry(o.node, b"/Font")
            for _, _, v in (fonts.items if fonts is not None and fonts.kind == "dict" else []):
                mark(v, "font")
        if o.what == "font":
            mark(entry(o.node, b"/Encoding"), "encoding")
    aimed = ("page", "node", "resources", "font", "encoding", "fontdescriptor", "stream")
    return [o for o in objs.values() if o.what in aimed]


def places(o, depth=0, node=None, path=b"", out=None):
    """[(dictionary or array node, path)] inside object o's value, the
    top one first (three levels down at most)."""
    out = [] if out is None else out
    node = o.node if node is None else node
    if node.kind in ("dict", "array"):
        out.append((node, path))
        if depth < 3:
            if node.kind == "dict":
                for k, _, v in node.items:
                    places(o, depth + 1, v, path + k, out)
            else:
                for v in node.items:
                    places(o, depth + 1, v, path + b"[]", out)
    return out


def pools(data, comp, objs):
    """{kind: [value texts]} of the values written in the file."""
    out = {}
    seen = set()

    def walk(o, v, depth):
        t = text(data, comp, o, v)
        if len(t) <= POOL_LIMIT and (v.kind, t) not in seen:
            seen.add((v.kind, t))
            out.setdefault(v.kind, []).append(t)
        if depth < 8 and v.kind == "dict":
            for _, _, x in v.items:
                walk(o, x, depth + 1)
        elif depth < 8 and v.kind == "array":
            for x in v.items:
                walk(o, x, depth + 1)
    for num in sorted(objs):
        walk(objs[num], objs[num].node, 0)
    out.pop("ref", None)
    for k in out:
        out[k].sort()
    return out


def ref_choices(objs, old, rng):
    """(text, what it names, "null" or None) of a reference replacing a
    value: "null" asks for an object holding null to be added and named.
    old is the kind of object the old value named, if it was a reference."""
    by = {}
    for o in objs.values():
        by.setdefault(o.what, []).append(o.num)
    top = max(objs) if objs else 1
    kinds = [k for k in ("stream", "page", "node", "font", "catalog", "number", "array", "resources", "dict",
                         "encoding") if k in by and k != old]
    how = rng.choice(kinds * 3 + ["absent", "absent", "zero", "generation", "null-object", "null-object"])
    if how == "absent":
        # Past the numbers an update section of the variant may add.
        n = rng.choice([top + 7, top + 40, 99999])
        return b"%d 0 R" % n, "absent object %d" % n, None
    if how == "zero":
        return b"0 0 R", "object 0", None
    if how == "generation":
        n = rng.choice(sorted(objs))
        return b"%d %d R" % (n, objs[n].gen + 1), "object %d (%s) under generation %d" % (
            n, objs[n].what, objs[n].gen + 1), None
    if how == "null-object":
        return None, "an object holding null", "null"
    n = rng.choice(sorted(by[how]))
    return b"%d %d R" % (n, objs[n].gen), "object %d (%s %s)" % (n, "an" if how[0] in "aeiou" else "a", how), None


def fit(buf, s, e, new):
    """new with a space before or after where it would run into the tokens
    beside it."""
    if s > 0 and buf[s - 1] not in WS and buf[s - 1] not in DELIM and new[:1] not in DELIM:
        new = b" " + new
    if e < len(buf) and buf[e] not in WS and buf[e] not in DELIM and new[-1:] not in b")]>":
        new = new + b" "
    return new


def splice(buf, s, e, new, keep):
    """buf with [s, e) replaced; with keep the length stays (padding, or
    white space after taken), else None when it cannot."""
    if not keep:
        return buf[:s] + new + buf[e:]
    return tv.set_length(buf, s, e, new, True)


def rewrite_objstm(data, comp, stm, dec):
    """data with object stream stm written again from its decoded data dec,
    compressed, in an update section."""
    o = comp[stm][2]
    z = zlib.compress(dec)
    node = o.node
    keep = [(k, data[v.s:v.e]) for k, _, v in node.items if k not in (b"/Length", b"/Filter", b"/DecodeParms")]
    body = b"<< " + b" ".join(k + b" " + v for k, v in keep) + b" /Filter /FlateDecode /Length %d >>\nstream\n" % \
        len(z) + z + b"\nendstream"
    return tv.with_section(data, stm, o.gen, body)


def null_object(data, objs):
    """(data with an object holding null added in an update section, its
    number), or (None, None)."""
    num = max(objs) + 1
    tr = tv.trailer_of(data)
    if tr is not None and isinstance(tr[0].get("Size"), int):
        num = max(num, tr[0]["Size"])
    out = tv.with_section(data, num, 0, b"null")
    return (out, num) if out is not None else (None, None)


def replacement(rng, pool, old_kind, old_what, limit, objs):
    """(text or None, kind, what it is, extra step) of a value of another
    kind than old_kind; limit: prefer texts of at most that many bytes."""
    kinds = [k for k in ("int", "real", "name", "str", "array", "dict", "bool") if k in pool and k != old_kind]
    kinds += ["null"] + ["ref"] * 3
    kind = rng.choice(kinds)
    if kind == "null":
        return b"null", "null", "null", None
    if kind == "ref":
        t, what, step = ref_choices(objs, old_what, rng)
        return t, "ref", what, step
    cands = pool[kind]
    short = [c for c in cands if len(c) <= limit]
    t = rng.choice(short if short and limit else cands)
    return t, kind, "%s %s" % (kind, show(t)), None


def one_variant(rng, data, comp, objs, targets, pool):
    """(bytes, name, detail) of one variant, or None."""
    op = rng.choice(["entry"] * 5 + ["element"] * 3 + ["swap"] * 2)
    weighted = []
    for o in targets:
        for node, path in places(o):
            if op == "element" and node.kind == "array" and node.items:
                keys = re.findall(rb"/[^/\[]+", path)
                weighted += [(o, node, path)] * (3 if keys and keys[-1] in AIMED else 1)
            elif op != "element" and node.kind == "dict" and len(node.items) >= (2 if op == "swap" else 1):
                weighted.append((o, node, path))
    if not weighted:
        return None
    o, node, path = rng.choice(weighted)
    buf = data if o.buf is None else comp[o.buf][0]
    keep = rng.random() < KEEP
    where = "%s %d%s" % (o.what, o.num, " " + path.decode("latin-1") if path else "")
    null_step = None
    if op == "swap":
        pairs = [(i, j) for i in range(len(node.items)) for j in range(i + 1, len(node.items))]
        aimed = [p for p in pairs if node.items[p[0]][0] in AIMED or node.items[p[1]][0] in AIMED]
        i, j = rng.choice(aimed if aimed and rng.random() < 0.8 else pairs)
        (ka, _, a), (kb, _, b) = node.items[i], node.items[j]
        ta, tb = buf[a.s:a.e], buf[b.s:b.e]
        if ta == tb:
            return None
        out = buf[:a.s] + tb + buf[a.e:b.s] + ta + buf[b.e:]
        keep = True
        label = "%s-%s" % (ka[1:].decode("latin-1"), kb[1:].decode("latin-1"))
        detail = "%s: values of %s and %s swapped" % (where, ka.decode("latin-1"), kb.decode("latin-1"))
    else:
        if op == "entry":
            items = node.items
            aimed = [x for x in items if x[0] in AIMED]
            key, _, old = rng.choice(aimed if aimed and rng.random() < 0.8 else items)
            label = key[1:].decode("latin-1")
            at = "%s's %s" % (where, key.decode("latin-1"))
        else:
            idx = rng.randrange(len(node.items))
            old = node.items[idx]
            label = "elem%d" % idx
            at = "%s element %d" % (where, idx)
        old_what = objs[old.num].what if old.kind == "ref" and old.num in objs else None
        # Where the offsets are to be kept, a few tries for a replacement
        # that fits before the offsets are shifted after all.
        base, base_buf = data, buf
        for _ in range(4):
            data, buf = base, base_buf
            new, nkind, nwhat, null_step = replacement(rng, pool, old.kind, old_what,
                                                       (old.e - old.s) if keep else 0, objs)
            if null_step:
                data, num = null_object(base, objs)
                if data is None:
                    return None
                new = b"%d 0 R" % num
                if o.buf is None:
                    buf = data
            new = fit(buf, old.s, old.e, new)
            out = splice(buf, old.s, old.e, new, keep)
            if out is not None:
                break
        if out is None:
            keep = False
            out = splice(buf, old.s, old.e, new, False)
        label += "-" + nkind
        detail = "%s %s replaced by %s" % (at, show(buf[old.s:old.e]), nwhat)
    if o.buf is not None:
        out = rewrite_objstm(data, comp, o.buf, out)
        if out is None:
            return None
        detail += " in compressed object stream %d, written again in an update, the members' offsets %s" % (
            o.buf, "kept" if keep else "shifted after it")
    elif op != "swap":
        detail += ", offsets kept" if keep else ", offsets shifted"
    name = "%s-%s-%s" % (op, re.sub(r"[^A-Za-z0-9-]", "", label)[:40], "kept" if keep else "shifted")
    return out, name, detail


def value_variants(mk, src, data, count):
    objs, comp = read_file(data)
    if not objs:
        return
    targets = classify(data, comp, objs)
    if not targets:
        return
    targets.sort(key=lambda o: o.num)
    pool = pools(data, comp, objs)
    rng = mk.rng(src, KIND)
    seen = set()
    for i in range(count):
        for _ in range(4):
            got = one_variant(rng, data, comp, objs, targets, pool)
            if got is None or got[0] == data:
                continue
            h = hashlib.sha1(got[0]).digest()
            if h in seen:
                continue
            seen.add(h)
            out, name, detail = got
            mk.emit(src, KIND, "%04d-%s" % (i, name), out, None, detail, intended="peers")
            break


def sources(seed, real, workdir, small_doc):
    """{name: (bytes, group)} of the sources: group 0 self-made, 1 a
    manual's first pages, 2 a manual as shipped.  small_doc is the
    campaign's maker of its small Helvetica files."""
    import random
    out = {}
    for name, data in ss.sources(random.Random(seed * 7727 + 5), real).items():
        out[name] = (data, 2 if name.startswith("shape-ship-") else 0)
    rng = random.Random(seed * 15485863 + 9)
    out["gen-classic-tree"] = (small_doc(7, True, False, True, rng).write(), 0)
    out["gen-xref-tree"] = (small_doc(7, True, True, True, rng).write(), 0)
    out["mut-type3-tree"] = (mv.type3_doc(6, True, rng).write(), 0)
    out["mut-diffs"] = (mv.diffs_doc(5, rng).write(), 0)
    out["mut-update"] = (mv.update_doc(rng), 0)
    if real:
        for name, path, pages in mv.REAL:
            data = mv.real_source(name, path, pages, workdir)
            if data is not None:
                out["mut-real-" + name] = (data, 1)
    return out


def make(mk, seed, real, workdir, small_doc):
    """Writes the value variants of the sources; returns {source: bytes}."""
    made = {}
    for name, (data, group) in sorted(sources(seed, real, workdir, small_doc).items()):
        made[name] = data
        value_variants(mk, name, data, PER_SOURCE[group])
    return made


if __name__ == "__main__":  # a look at one file's aimed objects
    import sys
    d = open(sys.argv[1], "rb").read()
    ob, cp = read_file(d)
    for t in sorted(classify(d, cp, ob), key=lambda x: x.num):
        print(t.num, t.what, "compressed in %d" % t.buf if t.buf is not None else "", len(places(t)))
    print({k: len(v) for k, v in pools(d, cp, ob).items()})
