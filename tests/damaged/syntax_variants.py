"""Names, table rows and references written in odd or damaged ways, for the
damaged-source campaign:

  escaped-name        a name a reader acts on written with #xx escapes (the
                      page's or an inherited /Resources, inherited /MediaBox,
                      /CropBox and /Rotate, /Type values, /Contents, /Kids,
                      /Count, /Length, /Root, /Prev, /XRefStm of a hybrid
                      file, /Encrypt and the keys of an RC4 file)
  row-generation      a table row whose generation disagrees with the
                      object's header and the references to it
  row-type            a table row whose type is neither "n" nor "f"
  bad-reference       a malformed reference ("7 -1 R")
  junk-before-header  more than 16 bytes before "%PDF"
  startxref-digit     a classic file whose startxref lands on a digit
  freed-page          a page the newest section frees while /Kids still
                      names it

Every maker draws on its own random stream (Maker.rng).
"""

import os
import re
import subprocess

import cut_variants as cv
import pdf_model as pm
import structure_variants as sv


# ---------------------------------------------------------------- helpers
def escape(name, rng, count=1):
    """/Name with `count` of its characters written as #xx."""
    chars = list(name[1:])
    for i in rng.sample(range(len(chars)), min(count, len(chars))):
        form = rng.choice(["#%02x", "#%02X"])
        chars[i] = form % ord(chars[i])
    return "/" + "".join(chars)


def sub_key(body, key, new, value_pattern=rb""):
    """body with the first `key` (followed by value_pattern) spelled `new`."""
    pat = re.compile(re.escape(key) + rb"(?![A-Za-z0-9#])" + value_pattern)
    m = pat.search(body)
    assert m, (key, body[:120])
    return body[:m.start()] + new + body[m.start() + len(key):]


def probe_reading(workdir, data):
    """(page texts, page geometry) the peers read from data (pdftotext and
    pdfinfo)."""
    path = os.path.join(workdir, "probe-syntax.pdf")
    with open(path, "wb") as f:
        f.write(data)
    texts = sv.text_pages(path)
    geo = geometry(path)
    os.unlink(path)
    return texts, geo


def geometry(path):
    """[[MediaBox, CropBox, rotation]] per page, as pdfinfo reads them."""
    r = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", "100000", path], capture_output=True)
    pages = {}
    for ln in r.stdout.decode("latin-1").splitlines():
        m = re.match(r"Page\s+(\d+)\s+(MediaBox|CropBox|rot):\s*(.*)", ln)
        if m:
            pages.setdefault(int(m.group(1)), {})[m.group(2)] = " ".join(m.group(3).split())
    return [[pages[k].get("MediaBox"), pages[k].get("CropBox"), pages[k].get("rot")] for k in sorted(pages)]


def classic(d):
    return not d.xref_stream and not d.comp


def inherit(d, node, pages, key, value):
    """Moves `key` from the pages under node to node (value written there)."""
    v = d.copy()
    for p in pages:
        body = v.body(p)
        if key == b"/Resources":
            body = re.sub(rb"/Resources\s*(\d+\s+\d+\s+R|<<\s*/Font\s*<<[^>]*>>\s*>>)", b"", body, count=1)
        else:
            body = re.sub(re.escape(key) + rb"\s*(\[[^\]]*\]|\d+)", b"", body, count=1)
        v.set_body(p, body)
    body = v.body(node)
    i = body.rindex(b">>")
    v.set_body(node, body[:i] + key + b" " + value + b" " + body[i:])
    return v


def under(d, node, pages):
    """The pages whose /Parent is node."""
    out = []
    for p in pages:
        par = d.value(p).get("Parent")
        if isinstance(par, pm.Ref) and par.num == node:
            out.append(p)
    return out


# ---------------------------------------------------------------- kinds
def escaped_names(mk, src, d, t, workdir):
    """Keys and values written with #xx escapes; what a reader that decodes
    them shows is the reading of the same file written plainly."""
    if not classic(d):
        return
    rng = mk.rng(src, "escaped-name")
    pages, contents = t["page"], t["content"]
    nodes = d.page_nodes()
    cases = []  # (name, plain Doc, escaped Doc, detail)

    def page_key(key, plain=None, k=None, pattern=rb""):
        k = k if k is not None else rng.randrange(len(pages))
        plain = plain or d
        v = plain.copy()
        new = escape(key.decode(), rng, rng.choice([1, 2])).encode()
        v.set_body(pages[k], sub_key(v.body(pages[k]), key, new, pattern))
        cases.append(("page%d-%s" % (k + 1, key[1:].decode()), plain, v, "page %d writes %s as %s" %
                      (k + 1, key.decode(), new.decode())))

    for k in cv.picks(list(range(len(pages)))):
        page_key(b"/Resources", k=k)
    page_key(b"/Contents")
    page_key(b"/Parent")
    page_key(b"/Type", pattern=rb"\s*/Page")
    # A page's /Type value.
    k = rng.randrange(len(pages))
    v = d.copy()
    new = escape("/Page", rng).encode()
    v.set_body(pages[k], re.sub(rb"/Type\s*/Page(?![A-Za-z])", b"/Type " + new, v.body(pages[k]), count=1))
    cases.append(("page%d-type-value" % (k + 1), d, v, "page %d's /Type is %s" % (k + 1, new.decode())))
    # A page's own /Rotate.
    k = rng.randrange(len(pages))
    plain = d.copy()
    b = plain.body(pages[k])
    i = b.rindex(b">>")
    plain.set_body(pages[k], b[:i] + b"/Rotate 90 " + b[i:])
    page_key(b"/Rotate", plain=plain, k=k)
    # Inherited attributes: moved to the node over some pages, written
    # escaped there.
    node = nodes[-1]
    kids = under(d, node, pages)
    if kids:
        res = d.value(kids[0]).get("Resources")
        resv = pm.ser(res)
        attrs = [(b"/Resources", resv, None), (b"/MediaBox", b"[0 0 600 760]", None),
                 (b"/CropBox", b"[10 20 590 750]", b"/MediaBox [0 0 600 760]"),
                 (b"/Rotate", rng.choice([b"90", b"180", b"270"]), None)]
        for key, val, also in attrs:
            plain = inherit(d, node, kids, key, val)
            if also:
                plain = inherit(plain, node, kids, also.split()[0], b" ".join(also.split()[1:]))
            v = plain.copy()
            new = escape(key.decode(), rng).encode()
            v.set_body(node, sub_key(v.body(node), key, new))
            cases.append(("inherited-%s-node%d" % (key[1:].decode(), node), plain, v,
                          "node %d holds %s %s for its pages, written %s" % (node, key.decode(), val.decode(),
                                                                             new.decode())))
    # Page-tree nodes: /Kids, /Count, /Type values.
    for key in (b"/Kids", b"/Count"):
        v = d.copy()
        nd = rng.choice(nodes)
        new = escape(key.decode(), rng).encode()
        v.set_body(nd, sub_key(v.body(nd), key, new))
        cases.append(("node%d-%s" % (nd, key[1:].decode()), d, v, "node %d writes %s as %s" %
                      (nd, key.decode(), new.decode())))
    v = d.copy()
    nd = nodes[-1]
    new = escape("/Pages", rng).encode()
    v.set_body(nd, re.sub(rb"/Type\s*/Pages", b"/Type " + new, v.body(nd), count=1))
    cases.append(("node%d-type-value" % nd, d, v, "node %d's /Type is %s" % (nd, new.decode())))
    # A content stream's /Length (direct and indirect) and /Filter.
    seen = set()
    for c in contents:
        ln = pm.parse(pm.split_stream(d.body(c))[0])[0].get("Length")
        kind = "indirect" if isinstance(ln, pm.Ref) else "direct"
        if kind in seen:
            continue
        seen.add(kind)
        v = d.copy()
        new = escape("/Length", rng).encode()
        v.set_body(c, sub_key(v.body(c), b"/Length", new))
        cases.append(("content%d-Length-%s" % (c, kind), d, v, "content %d writes its %s /Length as %s"
                      % (c, kind, new.decode())))
    c = contents[len(contents) // 2]
    plain = d.copy()
    plain.set_body(c, cv.flate_body(plain.body(c)))
    for key, spelled in ((b"/Filter", None), (b"/FlateDecode", None)):
        v = plain.copy()
        new = escape(key.decode(), rng).encode()
        v.set_body(c, sub_key(v.body(c), key, new))
        cases.append(("content%d-%s" % (c, key[1:].decode()), plain, v, "Flate content %d writes %s as %s"
                      % (c, key.decode(), new.decode())))
    for name, plain, v, detail in cases:
        texts, geo = probe_reading(workdir, plain.write())
        mk.emit(src, "escaped-name", name, v.write(), None, detail, intended="pages", texts=texts, geometry=geo)
    if not src.startswith("gen-"):
        return
    # Trailer keys.
    data = d.write()
    texts, geo = probe_reading(workdir, data)
    for key in (b"/Root", b"/Size"):
        new = escape(key.decode(), rng).encode()
        tpos = data.rindex(b"trailer")
        out = data[:tpos] + data[tpos:].replace(key + b" ", new + b" ", 1)
        mk.emit(src, "escaped-name", "trailer-%s" % key[1:].decode(), out, None,
                "the trailer writes %s as %s" % (key.decode(), new.decode()), intended="pages", texts=texts,
                geometry=geo)
    # /Prev of an update that writes every content stream again (the older
    # revision lacks the font).
    font = t["font"][0]
    v = d.copy()
    fbody = v.body(font)
    del v.objs[font]
    v.order.remove(font)
    new = escape("/Prev", rng).encode()
    out = cv.append_update(d, v.write(), [(font, 0, fbody)], prev_key=new)
    mk.emit(src, "escaped-name", "update-Prev", out, font, "an update that writes the font; its trailer writes /Prev"
            " as %s" % new.decode(), intended="pages", texts=texts, geometry=geo)
    # /XRefStm of a hybrid file (in its only or its newest trailer).
    for placement in ("single", "newest"):
        for members in ([font], [font, pages[0]]):
            hy = sv.write_hybrid(d, members, [], rng.choice(["free", "omit"]), placement)
            new = escape("/XRefStm", rng).encode()
            i = hy.rindex(b"/XRefStm")
            mk.emit(src, "escaped-name", "hybrid-%s-%d-XRefStm" % (placement, len(members)),
                    hy[:i] + new + hy[i + 8:], font, "hybrid (%s), objects %s only in the stream; the trailer "
                    "writes /XRefStm as %s" % (placement, members, new.decode()), intended="pages", texts=texts,
                    geometry=geo)


def rc4_copy(src_path, workdir):
    """An RC4-128 copy of src_path with an empty user password, as a model,
    and the number of its encryption dictionary."""
    enc = os.path.join(workdir, os.path.basename(src_path)[:-4] + "-rc4-escaped.pdf")
    r = subprocess.run(["qpdf", "--static-id", "--allow-weak-crypto", "--object-streams=disable",
                        "--encrypt", "", "", "128", "--use-aes=n", "--", src_path, enc], capture_output=True)
    if r.returncode not in (0, 3):
        raise RuntimeError("qpdf could not encrypt " + src_path)
    data = open(enc, "rb").read()
    trailer = pm.parse(data, data.rfind(b"trailer") + 7)[0]
    d = pm.load(enc)
    d.trailer["ID"] = trailer["ID"]
    return d, trailer["Encrypt"].num


def escaped_encrypt(mk, src, d, t, src_path, workdir):
    """An RC4 file whose trailer writes /Encrypt, or whose encryption
    dictionary writes a key or /Standard, with escapes."""
    if not classic(d):
        return
    rng = mk.rng(src, "escaped-encrypt")
    e, enc = rc4_copy(src_path, workdir)
    texts, geo = probe_reading(workdir, d.write())

    def with_trailer(data, key):
        i = data.rindex(b">>", data.rindex(b"trailer"))
        return data[:i] + key + b" %d 0 R " % enc + data[i:]

    names = set()
    for _ in range(3):
        names.add(escape("/Encrypt", rng, rng.choice([1, 2])))
    for new in sorted(names):
        mk.emit(src, "escaped-name", "rc4-trailer-%s" % new[1:].replace("#", "x"), with_trailer(e.write(), new.encode()),
                enc, "RC4 file whose trailer writes /Encrypt as %s" % new, intended="pages", texts=texts, geometry=geo)
    for key in (b"/Standard", b"/O", b"/P"):
        v = e.copy()
        new = escape(key.decode(), rng).encode()
        v.set_body(enc, sub_key(v.body(enc), key, new))
        mk.emit(src, "escaped-name", "rc4-dict-%s" % key[1:].decode(), with_trailer(v.write(), b"/Encrypt"), enc,
                "RC4 file whose encryption dictionary writes %s as %s" % (key.decode(), new.decode()),
                intended="pages", texts=texts, geometry=geo)


def rows(mk, src, d, t):
    """Rows whose generation disagrees with the object, rows of another
    type letter."""
    if not classic(d):
        return
    rng = mk.rng(src, "rows")
    pages, contents, fonts, lengths = t["page"], t["content"], t["font"], t["length"]
    targets = [("content", n) for n in cv.picks(contents)] + [("page", rng.choice(pages))]
    targets += [("font", fonts[0])] if fonts else []
    targets += [("length", lengths[0])] if lengths else []
    for what, num in targets:
        g = rng.choice([1, 2, 7, 12])
        mk.emit(src, "row-generation", "%s%d-gen%d" % (what, num, g), d.write(row_gen={num: g}), num,
                "the row of %s %d gives generation %d; its header and references say 0" % (what, num, g))
    for what, num in targets[:3] + targets[-2:]:
        letter = rng.choice([b"F", b"N", b"x", b"o"])
        mk.emit(src, "row-type", "%s%d-%s" % (what, num, letter.decode()), d.write(row_type={num: letter}), num,
                "the row of %s %d has type %r" % (what, num, letter.decode()))


def bad_references(mk, src, d, t):
    """Malformed references; the pages are what the peers read."""
    if not classic(d):
        return
    rng = mk.rng(src, "bad-reference")
    pages, contents = t["page"], t["content"]
    k = rng.randrange(len(pages))
    other = contents[(k + 1) % len(contents)]
    cases = []
    for name, target, gen in (("own", contents[k], b"-1"), ("other", other, b"-1"), ("own-minus0", contents[k], b"-0"),
                              ("own-plus", contents[k], b"+0")):
        v = d.copy()
        body = v.body(pages[k])
        v.set_body(pages[k], re.sub(rb"/Contents\s+\d+\s+\d+\s+R", b"/Contents %d %s R" % (target, gen), body, count=1))
        cases.append(("page%d-contents-%s" % (k + 1, name), v, "page %d's /Contents is %d %s R" %
                      (k + 1, target, gen.decode())))
    if t["font"]:
        v = d.copy()
        k2 = rng.randrange(len(pages))
        f = t["font"][0]
        p = pages[k2]
        body = v.body(p)
        if b"/F1 %d 0 R" % f in body:
            v.set_body(p, body.replace(b"/F1 %d 0 R" % f, b"/F1 %d -1 R" % f, 1))
            cases.append(("page%d-font" % (k2 + 1), v, "page %d's font is %d -1 R" % (k2 + 1, f)))
    node = d.page_nodes()[-1]
    v = d.copy()
    body = v.body(node)
    refs = list(re.finditer(rb"(\d+)\s+0\s+R", body[body.index(b"/Kids"):]))
    if refs:
        r = refs[len(refs) // 2]
        at = body.index(b"/Kids") + r.start()
        v.set_body(node, body[:at] + r.group(1) + b" -1 R" + body[at + r.end() - r.start():])
        cases.append(("node%d-kid" % node, v, "a kid of node %d is %s -1 R" % (node, r.group(1).decode())))
    for name, v, detail in cases:
        mk.emit(src, "bad-reference", name, v.write(), None, detail, intended="peers")


def junk_and_startxref(mk, src, d, t):
    """More than 16 bytes before "%PDF" (offsets counted from the file's
    first byte or from the header); a startxref that lands on a digit."""
    if not classic(d):
        return
    rng = mk.rng(src, "junk")
    for n in rng.sample([17, 24, 100, 700, 1500], 3):
        junk = bytes(rng.choice(b"abcdefghij0123456789 \n") for _ in range(n))
        for counted in ("from-header", "from-file"):
            v = d.copy()
            if counted == "from-file":
                data = v.write(row={num: (lambda o, num=num, n=n: o[num] + n) for num in v.order})
                s = cv.last_startxref(data)
                data = data[:data.rindex(b"startxref")] + b"startxref\n%d\n%%%%EOF\n" % (s + n)
            else:
                data = v.write()
            mk.emit(src, "junk-before-header", "%d-%s" % (n, counted), junk + data, None,
                    "%d bytes before %%PDF; offsets counted %s" % (n, counted.replace("-", " ")))
    data = d.write()
    x = cv.last_startxref(data)
    digits = [("subsection", x + 5), ("row", x + 5 + len(b"0 %d\n" % (d.max_num() + 1)) + 20 * rng.randint(1, 3) + rng.randint(0, 9))]
    hdr = [m.start() for m in re.finditer(rb"(?m)^\d\d+ 0 obj", data)]
    if hdr:
        digits.append(("object-number", rng.choice(hdr) + 1))
    mb = data.find(b"612 792")
    if mb > 0:
        digits.append(("mediabox", mb + 1))
    for name, at in digits:
        assert data[at:at + 1].isdigit(), (name, data[at:at + 10])
        s = data.rindex(b"startxref")
        out = data[:s] + b"startxref\n%d\n%%%%EOF\n" % at
        mk.emit(src, "startxref-digit", name, out, None, "startxref %d lands on %r" % (at, data[at:at + 12]))


def freed_page(mk, src, d, t):
    """An update that frees a page /Kids still names."""
    if not classic(d) or not src.startswith("gen-"):
        return
    pages = t["page"]
    base = d.write()
    for k in cv.picks(list(range(len(pages)))):
        p = pages[k]
        for gen in (1, 0):
            out = cv.append_update(d, base, [], free=[(p, gen)])
            mk.emit(src, "freed-page", "page%d-gen%d" % (k + 1, gen), out, p,
                    "the update frees page %d (object %d, free row generation %d); /Kids still names it"
                    % (k + 1, p, gen), intended="fail")
