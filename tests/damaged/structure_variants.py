"""Odd and damaged file structures for the damaged-source campaign, made on
top of pdf_model's sources:

  hybrid-xrefstm       a classic table whose trailer names a cross-reference
                       stream (/XRefStm) that alone lists some objects
  page-object-nowhere  a content stream or font whose own header is damaged,
                       so that no reader finds it: its pages cannot be given
  tree-shared-node     a page or a /Pages node named more than once in the
                       page tree
  stray-encrypt        a clear file that also holds an encryption dictionary
                       no trailer names
  stream-length-wrong  a content stream whose /Length disagrees with its data

Each maker calls Maker.emit with what a sound reader shows: the source's
pages (intended=True), the pages that may be missing (damaged=[...]), or a
page sequence read from the variant by the peers (texts=[...]).
"""

import os
import re
import subprocess
import sys
import zlib

import pdf_model as pm


# ---------------------------------------------------------------- helpers
def objstm_body(members):
    """A compressed object stream of (number, body) pairs."""
    offs, body = [], bytearray()
    for _, text in members:
        offs.append(len(body))
        body += text + b"\n"
    head = b" ".join(b"%d %d" % (n, o) for (n, _), o in zip(members, offs)) + b"\n"
    data = zlib.compress(head + bytes(body))
    return (b"<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
            % (len(members), len(head), len(data)) + data + b"\nendstream")


def runs(nums):
    """Consecutive runs of sorted numbers: [(first, count)]."""
    out = []
    for n in sorted(nums):
        if out and out[-1][0] + out[-1][1] == n:
            out[-1][1] += 1
        else:
            out.append([n, 1])
    return [tuple(r) for r in out]


def classic_section(rows, size, layout, hidden):
    """A classic section.  rows: num -> (offset, gen) of the objects it lists;
    hidden: numbers the hidden stream lists, given as free rows ("free") or
    left out of the subsections ("omit")."""
    listed = dict(rows)
    if layout == "free":
        for n in hidden:
            listed.setdefault(n, None)
    out = bytearray(b"xref\n")
    nums = sorted(listed)
    if 0 not in listed and (layout == "free" or nums and nums[0] == 1):
        listed[0] = None
        nums = sorted(listed)
    for first, count in runs(nums):
        out += b"%d %d\n" % (first, count)
        for n in range(first, first + count):
            r = listed[n]
            out += b"0000000000 65535 f \n" if r is None else b"%010d %05d n \n" % r
    return bytes(out)


def trailer_text(d, size, extra):
    t = {"Size": size}
    for k in ("Root", "Info", "ID"):
        if k in d.trailer:
            t[k] = d.trailer[k]
    t.update(extra)
    return b"trailer\n" + pm.ser(t) + b"\n"


def write_hybrid(d, members, stream_only, layout, placement):
    """Writes the classic source d with `members` in an object stream and
    `stream_only` top-level objects that only the cross-reference stream
    lists.  placement: "single" (one section), "newest" (an update whose
    trailer names /XRefStm) or "older" (the first section names it, an
    update follows)."""
    v = d.copy()
    bodies = {n: v.objs[n][1] for n in members}
    for n in members:
        del v.objs[n]
        v.order.remove(n)
    stm = v.max_num() + 1
    xnum = stm + 1
    size = xnum + 1
    hidden = set(members) | set(stream_only) | {xnum}
    out = bytearray(v.header)
    offs = {}

    def put(num, body, gen=0):
        offs[num] = len(out)
        out.extend(b"%d %d obj\n" % (num, gen) + body + b"\nendobj\n")

    def put_xrefstm():
        rows = bytearray()
        entries = {}
        for i, n in enumerate(members):
            entries[n] = (2, stm, i)
        for n in stream_only:
            entries[n] = (1, offs[n], 0)
        entries[xnum] = (1, len(out), 0)  # the stream lists itself
        index = []
        for first, count in runs(entries):
            index += [first, count]
            for n in range(first, first + count):
                t, a, b = entries[n]
                rows += bytes([t]) + a.to_bytes(4, "big") + b.to_bytes(2, "big")
        data = zlib.compress(bytes(rows))
        dct = {"Type": pm.Name("XRef"), "Size": size, "W": [1, 4, 2], "Index": index,
               "Filter": pm.Name("FlateDecode"), "Length": len(data)}
        offs[xnum] = len(out)
        out.extend(b"%d 0 obj\n" % xnum + pm.ser(dct) + b"\nstream\n" + data + b"\nendstream\nendobj\n")

    info = d.trailer.get("Info")
    info_num = info.num if isinstance(info, pm.Ref) else None
    first_part = [n for n in v.order if placement != "newest" or n not in stream_only]
    for n in first_part:
        put(n, v.objs[n][1], v.objs[n][0])
    if placement != "newest":
        put(stm, objstm_body([(n, bodies[n]) for n in members]))
        put_xrefstm()
    rows = {n: (offs[n], v.objs[n][0]) for n in first_part}
    if placement != "newest":
        rows[stm] = (offs[stm], 0)
    xpos = len(out)
    out += classic_section(rows, size, layout, hidden)
    extra = {"XRefStm": offs[xnum]} if placement != "newest" else {}
    out += trailer_text(d, size, extra) + b"startxref\n%d\n%%%%EOF\n" % xpos
    if placement == "single":
        return bytes(out)
    # The update: the information dictionary written again (a new title),
    # and for "newest" the object stream, the objects only the stream lists
    # and the stream itself.
    prev = xpos
    urows = {}
    if info_num is not None:
        body = re.sub(rb"/Title\s*\([^)]*\)", b"/Title (Damaged sample, updated)", v.objs[info_num][1])
        put(info_num, body)
        urows[info_num] = (offs[info_num], 0)
    if placement == "newest":
        for n in stream_only:
            put(n, v.objs[n][1], v.objs[n][0])
        put(stm, objstm_body([(n, bodies[n]) for n in members]))
        urows[stm] = (offs[stm], 0)
        put_xrefstm()
    xpos = len(out)
    out += classic_section(urows, size, layout if placement == "newest" else "omit",
                           hidden if placement == "newest" else set())
    extra = {"Prev": prev}
    if placement == "newest":
        extra["XRefStm"] = offs[xnum]
    out += trailer_text(d, size, extra) + b"startxref\n%d\n%%%%EOF\n" % xpos
    return bytes(out)


def text_pages(path):
    r = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True)
    pages = r.stdout.split(b"\f")
    if pages and pages[-1].strip() == b"":
        pages.pop()
    return [" ".join(p.decode("utf-8", "replace").split()) for p in pages]


def peer_pages(path):
    """What the peers read: poppler's page texts and the page count pdfinfo
    and `qpdf --show-npages` give (both go by /Count), and the page texts of
    qpdf's walk of the tree (None when qpdf refuses the tree)."""
    texts = text_pages(path)
    r = subprocess.run(["qpdf", "--show-npages", path], capture_output=True)
    q = int(r.stdout.strip()) if r.stdout.strip().isdigit() else -1
    r = subprocess.run(["pdfinfo", path], capture_output=True)
    m = re.search(rb"^Pages:\s*(\d+)", r.stdout, re.M)
    walked = path[:-4] + "-walk.pdf"
    r = subprocess.run(["qpdf", "--empty", "--pages", path, "--", walked], capture_output=True)
    walk = text_pages(walked) if r.returncode in (0, 3) and os.path.exists(walked) else None
    if os.path.exists(walked):
        os.unlink(walked)
    return texts, q, int(m.group(1)) if m else -1, walk


def kids_refs(v, node):
    body = v.body(node)
    m = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
    return [int(x) for x in re.findall(rb"(\d+)\s+\d+\s+R", m.group(1))]


def set_kids(v, node, kids, count):
    body = v.body(node)
    body = re.sub(rb"/Kids\s*\[[^\]]*\]", b"/Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"]", body, count=1)
    body = re.sub(rb"/Count\s+\d+", b"/Count %d" % count, body, count=1)
    v.set_body(node, body)


def set_parent(v, num, parent):
    body = v.body(num)
    v.set_body(num, re.sub(rb"/Parent\s+\d+\s+\d+\s+R", b"/Parent %d 0 R" % parent, body, count=1))


def leaves_of(v, node):
    """Page occurrences under a node (every occurrence counted)."""
    out, stack = [], [node]
    while stack and len(out) < 100000:
        n = stack.pop()
        val = v.value(n)
        if val.get("Type") == "Pages":
            stack.extend(reversed(kids_refs(v, n)))
        else:
            out.append(n)
    return out


# ---------------------------------------------------------------- kinds
def hybrid(mk, src, d, t):
    """Hybrid-reference variants of a classic source."""
    if d.xref_stream or d.comp:
        return
    pages, contents, fonts = t["page"], t["content"], t["font"]
    mid = pages[len(pages) // 2]
    # A content stream with an indirect /Length: the stream is listed only
    # by the hidden stream, its length lives in the object stream.
    lens = {}
    for c in contents:
        ln = pm.parse(pm.split_stream(d.objs[c][1])[0])[0].get("Length")
        if isinstance(ln, pm.Ref):
            lens[c] = ln.num
    c_ind = [c for c in contents if c in lens]
    content = c_ind[len(c_ind) // 2] if c_ind else contents[len(contents) // 2]
    nodes = [n for n in d.page_nodes() if n != d.page_nodes()[0]]
    cases = [
        ("font", [fonts[0]], []),
        ("page", [mid], []),
        ("content", [lens[content]] if content in lens else [], [content]),
        ("several", [fonts[0], pages[0], pages[-1]] + nodes[-1:] + ([lens[content]] if content in lens else []),
         [content]),
    ]
    for what, members, stream_only in cases:
        for layout in ("free", "omit"):
            for placement in ("single", "newest", "older"):
                data = write_hybrid(d, members, stream_only, layout, placement)
                mk.emit(src, "hybrid-xrefstm", "%s-%s-%s" % (what, layout, placement), data,
                        (members + stream_only)[0],
                        "objects %s only in an object stream, %s only in the /XRefStm stream; classic rows %s; "
                        "/XRefStm in the %s trailer" % (members, stream_only,
                                                        "free" if layout == "free" else "left out",
                                                        {"single": "only", "newest": "update's",
                                                         "older": "first of two"}[placement]))


def nowhere(mk, src, d, t):
    """A content stream or font whose own header is damaged: the pages that
    need it may be missing, every other page must be there and right."""
    pages, contents = t["page"], t["content"]
    n = len(pages)
    if n < 5 or len(contents) != n:
        return

    def hdr(num, how):
        return b"3%d 0 obj\n" % num if how == "number" else b"%d 0 ojb\n" % num

    def res_with(v, p, fnum):
        body = v.body(p)
        new = b"/Resources << /Font << /F1 %d 0 R >> /ProcSet [/PDF /Text] >>" % fnum
        body, k = re.subn(rb"/Resources\s*(\d+\s+\d+\s+R|<<\s*/Font\s*<<[^>]*>>\s*>>)", new, body, count=1)
        assert k == 1
        v.set_body(p, body)

    def content_case(name, idx, how="keyword"):
        v = d.copy()
        for i in idx:
            v.extract(contents[i])
        data = v.write(header={contents[i]: hdr(contents[i], how) for i in idx})
        mk.emit(src, "page-object-nowhere", name, data, contents[idx[0]],
                "content stream(s) %s of page(s) %s: header %s" % ([contents[i] for i in idx],
                                                                  [i + 1 for i in idx], how),
                intended="partial", damaged=[i + 1 for i in idx])

    content_case("content-first", [0])
    content_case("content-middle", [n // 2], "number")
    content_case("content-last", [n - 1])
    content_case("contents-several", [1, 3, n - 1])
    # A font of one page only, damaged: that page cannot be given.
    k = n // 2 + 1
    v = d.copy()
    own = v.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                after=pages[k - 1] if pages[k - 1] in v.objs else None)
    res_with(v, pages[k - 1], own)
    mk.emit(src, "page-object-nowhere", "own-font-page%d" % k, v.write(header={own: hdr(own, "keyword")}), own,
            "page %d's own font %d: header damaged" % (k, own), intended="partial", damaged=[k])
    # A second shared font, first met on a page whose content is nowhere:
    # the later pages that use it must still carry it.
    m = 3
    for dmg in ("content", "font"):
        v = d.copy()
        f2 = v.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                   after=contents[m - 1] if contents[m - 1] in v.objs else None)
        for p in pages[m - 1:]:
            res_with(v, p, f2)
        if dmg == "content":
            v.extract(contents[m - 1])
            data = v.write(header={contents[m - 1]: hdr(contents[m - 1], "keyword")})
            dmg_pages = [m]
        else:
            data = v.write(header={f2: hdr(f2, "keyword")})
            dmg_pages = list(range(m, n + 1))
        mk.emit(src, "page-object-nowhere", "font%d-first-met-page%d-%s" % (f2, m, dmg), data,
                contents[m - 1] if dmg == "content" else f2,
                "pages %d.. use font %d, first met on page %d; %s damaged" %
                (m, f2, m, "page %d's content" % m if dmg == "content" else "the font"),
                intended="partial", damaged=dmg_pages)


def recount(v, root, every):
    """Sets every /Pages node's /Count: the page occurrences under it
    (every=True) or the distinct pages under it."""
    stack, seen = [root], set()
    while stack and len(seen) < 10000:
        n = stack.pop()
        if n in seen or v.value(n).get("Type") != "Pages":
            continue
        seen.add(n)
        under = leaves_of(v, n)
        set_kids(v, n, kids_refs(v, n), len(under) if every else len(set(under)))
        stack.extend(kids_refs(v, n))


def shared_tree(mk, src, d, t, workdir):
    """Page-tree nodes named more than once; the expectation is the page
    sequence the peers read from the variant."""
    pages = t["page"]
    root = d.page_nodes()[0]
    cases = []
    # A leaf twice in one /Kids (of the first node that holds only pages).
    flat = next((n for n in d.page_nodes() if len(kids_refs(d, n)) >= 3 and all(k in pages for k in kids_refs(d, n))),
                None)
    if flat is not None:
        kids = kids_refs(d, flat)
        dup = kids[len(kids) // 2]
        v = d.copy()
        set_kids(v, flat, kids[:-1] + [dup] + kids[-1:], 0)
        cases.append(("leaf-twice-one-kids", v, "page %d twice in /Kids of %d" % (dup, flat)))
    # Two intermediate nodes under the root (made when the tree is flat).
    v1 = d.copy()
    rk = kids_refs(v1, root)
    nodes = [k for k in rk if v1.value(k).get("Type") == "Pages"]
    if len(nodes) < 2 and len(rk) >= 4:
        half = (len(rk) + 1) // 2
        a = v1.add(b"<< /Type /Pages /Parent %d 0 R /Kids [] /Count 0 >>" % root)
        b = v1.add(b"<< /Type /Pages /Parent %d 0 R /Kids [] /Count 0 >>" % root)
        set_kids(v1, a, rk[:half], half)
        set_kids(v1, b, rk[half:], len(rk) - half)
        for p in rk[:half]:
            set_parent(v1, p, a)
        for p in rk[half:]:
            set_parent(v1, p, b)
        set_kids(v1, root, [a, b], len(rk))
        nodes = [a, b]
    if len(nodes) >= 2:
        a, b = nodes[0], nodes[1]
        ka, kb = kids_refs(v1, a), kids_refs(v1, b)
        if all(k in pages for k in ka + kb) and len(ka) >= 2 and len(kb) >= 2:
            v = v1.copy()
            set_kids(v, b, [kb[0], ka[-1]] + kb[1:], 0)
            cases.append(("leaf-in-two-kids", v, "page %d in /Kids of %d and of %d" % (ka[-1], a, b)))
            v = v1.copy()
            s = v.add(b"<< /Type /Pages /Parent %d 0 R /Kids [] /Count 0 >>" % b)
            set_kids(v, s, kb, len(kb))
            for p in kb:
                set_parent(v, p, s)
            set_kids(v, b, [s], 0)
            set_kids(v, a, ka + [s], 0)
            cases.append(("subtree-in-two-kids", v, "node %d (pages %s) in /Kids of %d and of %d" % (s, kb, a, b)))
            v = v1.copy()
            set_kids(v, root, kids_refs(v, root) + [b], 0)
            cases.append(("subtree-twice-root-kids", v, "node %d twice in /Kids of %d" % (b, root)))
    for name, v0, detail in cases:
        for every in (True, False):
            v = v0.copy()
            recount(v, root, every)
            data = v.write()
            probe = os.path.join(workdir, "probe.pdf")
            with open(probe, "wb") as f:
                f.write(data)
            texts, q, info, walk = peer_pages(probe)
            os.unlink(probe)
            # The expectation: poppler's pages, which pdfinfo and qpdf's
            # count confirm; qpdf's walk of the tree, where it reads one
            # that differs, is a second sequence a road may give.
            if q != len(texts) or info != len(texts):
                print("%s %s: peers disagree on the page count, not made" % (src, name), file=sys.stderr)
                continue
            extra = {"alt_texts": [walk]} if walk is not None and walk != texts else {}
            walked = "qpdf's walk refuses the tree" if walk is None else "qpdf's walk reads %d" % len(walk)
            mk.emit(src, "tree-shared-node", "%s-%s" % (name, "counted" if every else "uncounted"), data, root,
                    "%s; /Count %s; poppler reads %d pages (qpdf --show-npages %d, pdfinfo %d, %s)" %
                    (detail, "counts every occurrence" if every else "counts each page once", len(texts), q, info,
                     walked), intended="pages", texts=texts, **extra)


def encrypt_parts(path, workdir):
    """The /Encrypt dictionary's body and the /ID of an RC4 copy of path with
    an empty user password (qpdf makes it)."""
    enc = os.path.join(workdir, os.path.basename(path)[:-4] + "-rc4.pdf")
    # --static-id keeps the bytes the same from run to run (the first /ID
    # element, from which the key comes, is the source's own).
    r = subprocess.run(["qpdf", "--static-id", "--allow-weak-crypto", "--object-streams=disable",
                        "--encrypt", "", "", "128", "--use-aes=n", "--", path, enc], capture_output=True)
    if r.returncode not in (0, 3):
        raise RuntimeError("qpdf could not encrypt " + path)
    data = open(enc, "rb").read()
    tpos = data.rfind(b"trailer")
    trailer = pm.parse(data, tpos + 7)[0]
    e = trailer["Encrypt"]
    m = re.compile(rb"%d\s+%d\s+obj\s*" % (e.num, e.gen)).search(data)
    end = data.index(b"endobj", m.end())
    return data[m.end():end].rstrip(), trailer["ID"]


def stray_encrypt(mk, src, d, t, src_path, workdir):
    """A clear file that holds an RC4 encryption dictionary of its own /ID
    that no trailer names."""
    body, idv = encrypt_parts(src_path, workdir)
    rng = mk.rng(src, "stray")
    for how in ("no-rebuild", "wrong-startxref", "row-misses"):
        v = d.copy()
        v.trailer["ID"] = idv
        mid = v.order[len(v.order) // 2]
        enc = v.add(body, after=mid)
        if how == "row-misses":
            num = t["content"][len(t["content"]) // 2]
            v.extract(num)
            shift = rng.choice([7, 23, 61])
            data = v.write(row={num: (lambda o, n=num, s=shift: o[n] + s)})
            detail = "row of content %d misses its object by +%d" % (num, shift)
        else:
            data = v.write()
            detail = "no rebuild"
            if how == "wrong-startxref":
                p = data.rindex(b"startxref")
                m = re.compile(rb"startxref\s+(\d+)").match(data, p)
                wrong = int(m.group(1)) - rng.choice([13, 101, 333])
                data = data[:m.start(1)] + b"%d" % wrong + data[m.end(1):]
                detail = "startxref %d, %d bytes before the cross-reference section" % (
                    wrong, int(m.group(1)) - wrong)
        mk.emit(src, "stray-encrypt", how, data, enc,
                "RC4 /Encrypt dictionary %d that no trailer names, /ID matching; %s" % (enc, detail))


def stream_length(mk, src, d, t):
    """A content stream whose /Length is too short or too long."""
    pages, contents = t["page"], t["content"]
    rng = mk.rng(src, "length")
    picked = []
    for c in contents[:4]:
        dtext = pm.split_stream(d.body(c))[0]
        ln = pm.parse(dtext)[0].get("Length")
        kind = "indirect" if isinstance(ln, pm.Ref) else "direct"
        if kind not in [k for k, _ in picked]:
            picked.append((kind, c))
    for kind, c in picked:
        dtext, data, _ = pm.split_stream(d.body(c))
        text_end = data.index(b"Tj") + 2
        for name, delta in (("short-in-padding", -rng.randint(5, 40)), ("short-in-text", -(len(data) - text_end + 8)),
                            ("long-into-endstream", 4), ("long-past-endobj", rng.randint(30, 90)),
                            ("long-past-eof", 100000)):
            v = d.copy()
            new_len = len(data) + delta
            ln = pm.parse(dtext)[0].get("Length")
            if isinstance(ln, pm.Ref):
                v.set_body(ln.num, b"%d" % new_len)
            else:
                body = v.body(c)
                v.set_body(c, re.sub(rb"/Length\s+\d+", b"/Length %d" % new_len, body, count=1))
            page = pages[contents.index(c)] if c in contents else None
            mk.emit(src, "stream-length-wrong", "%s-%s-obj%d" % (name, kind, c), v.write(), c,
                    "%s /Length of content %d (page %d) is %d, the data %d bytes" %
                    (kind, c, pages.index(page) + 1 if page else 0, new_len, len(data)))
