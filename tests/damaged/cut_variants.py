"""Files cut short inside their own structure, for the damaged-source
campaign:

  stream-cut            a content stream cut inside its own object (no
                        "endstream" or "endobj" follows): on the first,
                        middle or last page, in its text or its padding, a
                        cut Flate stream, a stream cut right before the table
  endstream-cut         bytes cut from one "endstream endobj", so that every
                        later offset is off and the table must be rebuilt
  tail-cut              an updated file (classic, or hybrid whose newest
                        trailer names /XRefStm) whose tail is cut so that its
                        last "startxref" is an older revision's; cut in its
                        update's section, or among the update's objects
  kids-cut              a page-tree node whose /Kids is cut in the middle and
                        runs into the table

Every maker draws on its own random stream (Maker.rng), so adding one leaves
the bytes of the others unchanged.
"""

import re
import zlib

import pdf_model as pm
import structure_variants as sv


# ---------------------------------------------------------------- helpers
def data_start(body):
    """Offset of a stream body's data (after "stream" and its end of line)."""
    dtext = pm.split_stream(body)[0]
    j = pm.skip_ws(body, len(dtext)) + 6
    if body.startswith(b"\r\n", j):
        return j + 2
    return j + 1 if body[j:j + 1] in (b"\n", b"\r") else j


def page_contents(d, t):
    """(page number from 1, page object, its one content stream) of the pages
    with a single top-level content stream."""
    out = []
    for k, p in enumerate(t["page"], 1):
        c = d.value(p).get("Contents")
        if isinstance(c, pm.Ref) and c.num in d.objs:
            out.append((k, p, c.num))
    return out


def flate_body(body):
    """The stream body with its data Flate-compressed and a direct /Length."""
    dtext, data, _ = pm.split_stream(body)
    z = zlib.compress(data)
    dtext = re.sub(rb"/Length\s+(\d+\s+\d+\s+R|\d+)", b"/Length %d /Filter /FlateDecode" % len(z), dtext, count=1)
    return dtext + b"\nstream\n" + z + b"\nendstream"


def picks(items):
    """First, middle and last of a list, each once."""
    out = []
    for i in (0, len(items) // 2, len(items) - 1):
        if items and items[i] not in out:
            out.append(items[i])
    return out


def last_startxref(data):
    return int(re.findall(rb"startxref\s+(\d+)", data)[-1])


def append_update(d, base, objs, free=(), prev_key=b"/Prev", extra=None):
    """base with an incremental update: objs [(num, gen, body)] written
    again, free [(num, gen)] given free rows.  The trailer names the base's
    last section with prev_key (as written)."""
    out = bytearray(base)
    prev = last_startxref(base)
    rows = {}
    for num, gen, body in objs:
        rows[num] = b"%010d %05d n \n" % (len(out), gen)
        out += b"%d %d obj\n" % (num, gen) + body + b"\nendobj\n"
    for num, gen in free:
        rows[num] = b"0000000000 %05d f \n" % gen
    xpos = len(out)
    out += b"xref\n"
    for first, count in sv.runs(rows):
        out += b"%d %d\n" % (first, count) + b"".join(rows[n] for n in range(first, first + count))
    size = max(d.max_num() + 1, max(rows) + 1)
    ext = {"Prev": prev}
    ext.update(extra or {})
    trailer = sv.trailer_text(d, size, ext)
    if prev_key != b"/Prev":
        trailer = trailer.replace(b"/Prev ", prev_key + b" ", 1)
    out += trailer + b"startxref\n%d\n%%%%EOF\n" % xpos
    return bytes(out)


def is_classic_gen(src, d):
    return src.startswith("gen-") and not d.xref_stream and not d.comp


# ---------------------------------------------------------------- kinds
def stream_cut(mk, src, d, t):
    """A content stream cut inside its own object: the page that shows it is
    damaged; the next object's header (or the table) follows the cut."""
    pcs = page_contents(d, t)
    if len(pcs) < 3 or d.xref_stream:
        return
    rng = mk.rng(src, "stream-cut")
    gen = src.startswith("gen-")
    for k, p, c in picks(pcs):
        body = d.body(c)
        s = data_start(body)
        data = pm.split_stream(body)[1]
        cuts = []
        if gen and b"Tj" in data:
            tj = data.index(b"(Page")
            cuts.append(("text", tj + rng.randint(2, 6)))
            cuts.append(("padding", rng.randint(data.index(b"ET") + 3, len(data) - 2)))
        else:
            cuts.append(("half", len(data) // 2))
        for where, cut in cuts:
            v = d.copy()
            v.set_body(c, body[:s + cut])
            mk.emit(src, "stream-cut", "page%d-obj%d-%s-%d" % (k, c, where, cut), v.write(tail={c: b"\n"}), c,
                    "content %d of page %d cut %d bytes into its data (%s); page %d's objects follow" %
                    (c, k, cut, where, k + 1), intended="partial", damaged=[k])
    # A cut Flate stream (made Flate first when it is not).
    for k, p, c in picks(pcs)[1:]:
        v = d.copy()
        body = v.body(c)
        if b"/FlateDecode" not in pm.split_stream(body)[0]:
            body = flate_body(body)
        s = data_start(body)
        n = len(pm.split_stream(body)[1])
        cut = rng.randint(n // 3, max(n // 3 + 1, n - 3))
        v.set_body(c, body[:s + cut])
        mk.emit(src, "stream-cut", "page%d-obj%d-flate-%d" % (k, c, cut), v.write(tail={c: b"\n"}), c,
                "Flate content %d of page %d cut at %d of %d bytes" % (c, k, cut, n), intended="partial", damaged=[k])
    # The stream written last, cut right before the table.
    for k, p, c in picks(pcs)[::2]:
        v = d.copy()
        body = v.body(c)
        v.order.remove(c)
        v.order.append(c)
        s = data_start(body)
        n = len(pm.split_stream(body)[1])
        cut = rng.randint(1, n - 1)
        v.set_body(c, body[:s + cut])
        mk.emit(src, "stream-cut", "page%d-obj%d-before-table-%d" % (k, c, cut), v.write(tail={c: b"\n"}), c,
                "content %d of page %d written last and cut at %d of %d bytes; the table follows"
                % (c, k, cut, n), intended="partial", damaged=[k])


ENDSTREAM_CUTS = [(0, 5), (4, 5), (-1, 5), (6, 5), (10, 6), (2, 9), (9, 2)]


def endstream_cut(mk, src, d, t):
    """Bytes cut from one "endstream endobj": every later offset is off by
    that much and the table must be rebuilt.  The shared font is moved right
    after the cut stream, so a rebuild that takes the objects after it for
    stream data loses it."""
    pcs = page_contents(d, t)
    if len(pcs) < 2 or d.xref_stream or d.comp:
        return
    rng = mk.rng(src, "endstream-cut")
    cuts = rng.sample(ENDSTREAM_CUTS, 4 if src.startswith("gen-") else 2)
    font = t["font"][0] if t["font"] else None
    for i, (a, n) in enumerate(cuts):
        k, p, c = pcs[[0, len(pcs) // 2, 1, len(pcs) - 1][i % 4]] if len(pcs) > 3 else pcs[i % len(pcs)]
        v = d.copy()
        if font is not None and font in v.order and font != c:
            v.order.remove(font)
            v.order.insert(v.order.index(c) + 1, font)
        data = v.write()
        at = data.index(b"endstream", re.search(rb"(?<![0-9])%d 0 obj" % c, data).end()) + a
        mk.emit(src, "endstream-cut", "page%d-obj%d-at%+d-n%d" % (k, c, a, n), data[:at] + data[at + n:], c,
                "%d bytes cut at %+d from the \"endstream\" of content %d (page %d); font %s follows it"
                % (n, a, c, k, font))


def tail_points(data):
    """Where to cut an updated file so that its last "startxref" is lost:
    (name, offset)."""
    s = data.rindex(b"startxref")
    tr = data.rindex(b"trailer")
    x = data.rindex(b"xref\n", 0, tr)
    rows = data[x:tr]
    return [("before-startxref", s), ("in-trailer", tr + 7 + (s - tr - 7) // 2), ("after-trailer-word", tr + 7),
            ("in-table", x + len(rows) // 2 + 3), ("before-table", x)]


def among_update_points(data):
    """Where to cut an updated file among its update's objects, so that
    nothing of the update's own cross-reference section (its table and
    trailer, or its cross-reference stream) is left: (name, offset).  Inside
    the first and the last of those objects, and right after the first when
    more of them follow."""
    s = data.rindex(b"startxref")
    older = data.index(b"%%EOF", data.rindex(b"startxref", 0, s)) + 5
    table = data.rindex(b"xref\n", 0, data.rindex(b"trailer"))
    spans = []
    for m in re.finditer(rb"(?m)^\d+ \d+ obj\n", data[older:table]):
        at = older + m.start()
        end = data.index(b"\nendobj\n", at) + 8
        head = data[at:end].split(b"stream", 1)[0]
        if re.search(rb"/Type\s*/XRef\b", head):
            break  # the update's cross-reference stream: a section
        spans.append((at, end))
    if not spans:
        return []
    points = [("in-first-update-object", (spans[0][0] + spans[0][1]) // 2)]
    if len(spans) > 1:
        points.append(("in-last-update-object", (spans[-1][0] + spans[-1][1]) // 2))
    if spans[0][1] < table:
        points.append(("after-first-update-object", spans[0][1]))
    return points


def tail_cut(mk, src, d, t, work):
    """An updated file cut a few bytes short, so that the last "startxref"
    found is an older revision's.  The older revision lacks what the pages
    need (the font) or shows other text; a reader that starts there gives
    pages without their text."""
    if not is_classic_gen(src, d):
        return
    rng = mk.rng(src, "tail-cut")
    font = t["font"][0]
    pcs = page_contents(d, t)
    files = []
    # The font first written by the update.
    v = d.copy()
    fbody = v.body(font)
    del v.objs[font]
    v.order.remove(font)
    files.append(("font-in-update", append_update(d, v.write(), [(font, 0, fbody)])))
    # Every content stream written again by the update (the older one reads
    # "Olde k").
    v = d.copy()
    for k, p, c in pcs:
        v.set_body(c, v.body(c).replace(b"(Page %d)" % k, b"(Olde %d)" % k, 1))
    files.append(("contents-in-update", append_update(d, v.write(), [(c, 0, d.body(c)) for _, _, c in pcs])))
    # A hybrid file whose newest trailer names /XRefStm; the font only in its
    # object stream.
    for layout in ("free", "omit"):
        files.append(("hybrid-font-%s" % layout, sv.write_hybrid(d, [font], [], layout, "newest")))
    for what, data in files:
        points = tail_points(data)
        for name, at in rng.sample(points, 3) if what.startswith("hybrid") else points:
            mk.emit(src, "tail-cut", "%s-%s" % (what, name), data[:at], font,
                    "%s; the file cut %s (%d bytes short)" % (what, name, len(data) - at))
    # Cut among the update's objects: which of them were lost no section
    # tells, so only a failure is right (a reading that takes the objects
    # left mixes the two revisions).
    for what, data in files:
        for name, at in among_update_points(data):
            mk.emit(src, "tail-cut", "%s-%s" % (what, name), data[:at], font,
                    "%s; the file cut %s (%d bytes short)" % (what, name, len(data) - at), intended="fail")


def kids_cut(mk, src, d, t):
    """A /Pages node written last, its /Kids cut in the middle and running
    into the table."""
    if not is_classic_gen(src, d):
        return
    rng = mk.rng(src, "kids-cut")
    nodes = d.page_nodes()
    for node in nodes[:1] + nodes[-1:] if len(nodes) > 1 else nodes:
        body = d.body(node)
        m = re.search(rb"/Kids\s*\[([^\]]*)\]", body)
        refs = list(re.finditer(rb"\d+\s+\d+\s+R", m.group(1)))
        if len(refs) < 2:
            continue
        base = m.start(1)
        cuts = []
        for i in sorted(rng.sample(range(1, len(refs)), min(2, len(refs) - 1))):
            cuts.append(("after%d" % i, base + refs[i - 1].end()))
        r = refs[len(refs) // 2]
        cuts.append(("in-ref%d" % (len(refs) // 2 + 1), base + r.start() + rng.randint(1, r.end() - r.start() - 1)))
        for name, at in cuts:
            v = d.copy()
            v.order.remove(node)
            v.order.append(node)
            v.set_body(node, body[:at])
            mk.emit(src, "kids-cut", "node%d-%s" % (node, name), v.write(tail={node: b" "}), node,
                    "/Pages node %d written last, cut %s: %r, then the table" % (node, name, body[at - 12:at]))
