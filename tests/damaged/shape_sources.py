"""Sources of shapes the first mutation sources lack, for the token and
object kinds of the damaged-source campaign (token_variants.py):

  deep      a page tree four levels of nodes deep, uneven, whose nodes hand
            down /Resources (direct and indirect), /MediaBox, /CropBox and
            /Rotate, some pages overriding them; the nodes' fonts map codes
            to glyphs through /Differences of their own, so a page that
            takes another node's resources shows other letters
  updates   six pages and two incremental updates: the first gives page 2 a
            new page object and frees the old one and its content, writes
            page 4 again with a new content and frees the old content; the
            second puts page 5 under the number page 2 freed (generation 1),
            frees page 5's old object and writes the information again
  objstm    a cross-reference stream file whose catalog, nodes, fonts and
            page dictionaries live in two object streams (one compressed,
            one stored), the contents top-level
  shipped   real manuals as shipped, PDF 1.5 with object streams and a
            cross-reference stream, of makers the campaign used only with
            classic tables or not at all

Every page shows "Page k" and a line of words; the letters go through the
fonts' own code maps.
"""

import gzip
import os
import zlib

import cut_variants as cv
import pdf_model as pm

SHIPPED = [
    ("fontconfig", "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz"),  # DocBook, pdfTeX
    ("mimespec", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"),  # DocBook, xsltproc
    ("refcardlegal", "/usr/share/doc/octave/refcard-legal.pdf"),  # plain TeX, pdfTeX
]

LETTERS = "abcdefghijklmnopqrstuvwxyz"
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
WORDS = ["quick", "brown", "fox", "jumps", "over", "lazy", "dog", "pack", "my", "box", "with", "five", "dozen"]


def glyph(ch):
    return "space" if ch == " " else DIGITS[int(ch)] if ch.isdigit() else ch


class CodeMap:
    """A font whose code for a character is another character's: shift
    moves the letters, flip reverses the digits."""

    def __init__(self, shift, flip):
        self.show = {}
        for i, c in enumerate(LETTERS):
            self.show[c] = LETTERS[(i + shift) % 26]
            self.show[c.upper()] = LETTERS[(i + shift) % 26].upper()
        for i in range(10):
            self.show[str(i)] = str(9 - i) if flip else str(i)
        self.show[" "] = " "
        self.code = {g: c for c, g in self.show.items()}

    def font(self, base):
        if all(k == v for k, v in self.show.items()):
            return b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>" % base
        diffs = [b"32 /space", b"48 " + b" ".join(b"/" + glyph(self.show[str(i)]).encode() for i in range(10)),
                 b"65 " + b" ".join(b"/" + self.show[c].encode() for c in LETTERS.upper()),
                 b"97 " + b" ".join(b"/" + self.show[c].encode() for c in LETTERS)]
        return (b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding << /Type /Encoding /BaseEncoding "
                b"/WinAnsiEncoding /Differences [" % base + b" ".join(diffs) + b"] >> >>")

    def text(self, s):
        return "".join(self.code[c] for c in s).encode()


def content(rng, k, cmap, compress):
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 7)))
    data = (b"BT /F1 24 Tf 72 560 Td (" + cmap.text("Page %d" % k) + b") Tj 0 -30 Td (" + cmap.text(words)
            + b") Tj ET\n")
    data += b"".join(b"% " + bytes(rng.choice(b"abcdefghij klmnop") for _ in range(60)) + b"\n"
                     for _ in range(rng.randint(1, 4)))
    if compress:
        z = zlib.compress(data)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def ident(rng):
    return [pm.PdfString(bytes(rng.randrange(256) for _ in range(16)))] * 2


def deep_doc(rng):
    """Eight pages under nodes four levels deep (see the module's text)."""
    d = pm.Doc()
    d.header = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    plain, rot, flip = CodeMap(0, False), CodeMap(13, False), CodeMap(3, True)
    b = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    fplain, frot, fflip, rroot, rflip, rrot, info = range(3, 10)
    b[fplain] = plain.font(b"Helvetica")
    b[frot] = rot.font(b"Helvetica")
    b[fflip] = flip.font(b"Times-Roman")
    b[rroot] = b"<< /Font << /F1 %d 0 R >> /ProcSet [/PDF /Text] >>" % fplain
    b[rflip] = b"<< /Font << /F1 %d 0 R >> >>" % fflip
    b[rrot] = b"<< /Font << /F1 %d 0 R >> >>" % frot
    b[info] = b"<< /Title (Deep tree sample) /Producer (folio damaged-source tests) >>"
    na, na1, na2, nb, nb1, nb2 = range(10, 16)
    num = 16
    # page k: (parent, the font map it resolves, own attributes)
    plan = [(na1, rot, b" /Rotate 0"), (na1, rot, b""),
            (na2, flip, b""), (na, plain, b" /Resources %d 0 R" % rroot),
            (nb, plain, b""), (nb2, rot, b""),
            (nb2, plain, b" /Resources << /Font << /F1 %d 0 R >> >>" % fplain),
            (nb2, rot, b" /Rotate 90 /MediaBox [0 0 600 700]")]
    pages = []
    for k, (par, cmap, own) in enumerate(plan, 1):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        b[c] = content(rng, k, cmap, k % 2 == 0)
        b[p] = b"<< /Type /Page /Parent %d 0 R%s /Contents %d 0 R >>" % (par, own, c)

    def kids(refs):
        return b"/Kids [" + b" ".join(b"%d 0 R" % r for r in refs) + b"]"
    b[2] = (b"<< /Type /Pages " + kids([na, nb]) + b" /Count 8 /Resources %d 0 R /MediaBox [0 0 612 792] >>"
            % rroot)
    b[na] = (b"<< /Type /Pages /Parent 2 0 R " + kids([na1, pages[3]]) + b" /Count 4 /Rotate 90 "
             b"/Resources << /Font << /F1 %d 0 R >> >> >>" % frot)
    b[na1] = b"<< /Type /Pages /Parent %d 0 R " % na + kids([pages[0], pages[1], na2]) + \
        b" /Count 3 /CropBox [20 20 592 772] >>"
    b[na2] = b"<< /Type /Pages /Parent %d 0 R " % na1 + kids([pages[2]]) + \
        b" /Count 1 /Resources %d 0 R /MediaBox [0 0 595 842] /Rotate 180 >>" % rflip
    b[nb] = b"<< /Type /Pages /Parent 2 0 R " + kids([pages[4], nb1]) + \
        b" /Count 4 /MediaBox [0 0 500 700] /Rotate 270 >>"
    b[nb1] = b"<< /Type /Pages /Parent %d 0 R " % nb + kids([nb2]) + b" /Count 3 /Resources %d 0 R >>" % rrot
    b[nb2] = b"<< /Type /Pages /Parent %d 0 R " % nb1 + kids(pages[5:]) + b" /Count 3 /CropBox [10 10 490 690] >>"
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info), "ID": ident(rng)}
    # The pages before the nodes and shared objects, as many makers write.
    d.order = [1] + list(range(16, num)) + [2] + list(range(na, nb2 + 1)) + list(range(3, 10))
    for n in b:
        d.objs[n] = (0, b[n])
    return d


def updates_doc(rng):
    """Six pages and two updates that replace pages and free objects (see
    the module's text)."""
    d = pm.Doc()
    d.header = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    cmap = CodeMap(5, False)
    font, info = 3, 4
    b = {1: b"<< /Type /Catalog /Pages 2 0 R >>", font: cmap.font(b"Helvetica"),
         info: b"<< /Title (Replaced pages sample) /Producer (folio damaged-source tests) >>"}

    def page(c, gen=0):
        return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                b"/Contents %d %d R >>" % (font, c, gen))
    num, pages, conts = 5, [], []
    for k in range(1, 7):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        conts.append(c)
        b[p] = page(c)
        b[c] = content(rng, k, cmap, k % 2 == 1)
    b[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages) + b"] /Count 6 >>"
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info), "ID": ident(rng)}
    for n in sorted(b):
        d.objs[n] = (0, b[n])
        d.order.append(n)
    base = d.write()
    # First update: page 2 under a new number with a new content, its old
    # object and content freed; page 4 written again with a new content.
    p2, c2, c4 = num, num + 1, num + 2
    kids1 = [pages[0], p2] + pages[2:]
    first = [(2, 0, b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in kids1) + b"] /Count 6 >>"),
             (p2, 0, page(c2)), (c2, 0, content(rng, 2, cmap, True)),
             (pages[3], 0, page(c4)), (c4, 0, content(rng, 4, cmap, False))]
    for n, g, body in first:
        d.objs[n] = (g, body)
    once = cv.append_update(d, base, first, free=[(pages[1], 1), (conts[1], 1), (conts[3], 1)])
    # Second update: page 5 under page 2's freed number, generation 1, with
    # a new content under the freed old content's number.
    old2 = pages[1]
    kids2 = [pages[0], p2, pages[2], pages[3], old2, pages[5]]
    second = [(2, 0, b"<< /Type /Pages /Kids [" + b" ".join(
        b"%d %d R" % (p, 1 if p == old2 else 0) for p in kids2) + b"] /Count 6 >>"),
        (old2, 1, page(conts[1], 1)), (conts[1], 1, content(rng, 5, cmap, True)),
        (info, 0, b"<< /Title (Replaced pages sample, updated twice) /Producer (folio damaged-source tests) >>")]
    for n, g, body in second:
        d.objs[n] = (g, body)
    return cv.append_update(d, once, second, free=[(pages[4], 1), (conts[4], 1)])


def stream_of_objects(members, compress):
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


def objstm_doc(rng):
    """Seven pages in two nodes; the catalog, nodes and fonts in a
    compressed object stream, the page dictionaries in a stored one."""
    d = pm.Doc()
    d.xref_stream = True
    plain, rot = CodeMap(0, False), CodeMap(7, True)
    fplain, frot, info = 5, 6, 7
    shared = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
              2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 /MediaBox [0 0 612 792] >>",
              fplain: plain.font(b"Helvetica"), frot: rot.font(b"Courier")}
    num = 8
    pages, conts = [], []
    for k in range(1, 8):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        conts.append(c)
    shared[3] = (b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(b"%d 0 R" % p for p in pages[:3])
                 + b"] /Count 3 /Resources << /Font << /F1 %d 0 R >> >> >>" % frot)
    shared[4] = (b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(b"%d 0 R" % p for p in pages[3:])
                 + b"] /Count 4 /Resources << /Font << /F1 %d 0 R >> >> >>" % fplain)
    dicts = {}
    for k, (p, c) in enumerate(zip(pages, conts), 1):
        dicts[p] = b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (3 if k <= 3 else 4, c)
        d.objs[c] = (0, content(rng, k, rot if k <= 3 else plain, k % 3 != 1))
    s1, s2 = num, num + 1
    m1 = sorted(shared.items())
    m2 = sorted(dicts.items())
    d.objs[s1] = (0, stream_of_objects(m1, True))
    d.objs[s2] = (0, stream_of_objects(m2, False))
    for i, (n, _) in enumerate(m1):
        d.comp[n] = (s1, i)
    for i, (n, _) in enumerate(m2):
        d.comp[n] = (s2, i)
    d.objs[info] = (0, b"<< /Title (Object stream sample) /Producer (folio damaged-source tests) >>")
    d.order = [s2] + conts[:4] + [s1] + conts[4:] + [info]
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info), "ID": ident(rng)}
    return d


def shipped(path):
    """A manual's bytes as shipped (unzipped); None when not installed."""
    if not os.path.exists(path):
        return None
    if path.endswith(".gz"):
        with gzip.open(path) as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


def sources(rng, real=True):
    """{name: bytes} of the sources."""
    out = {"shape-deep": deep_doc(rng).write(), "shape-updates": updates_doc(rng),
           "shape-objstm": objstm_doc(rng).write()}
    if real:
        for name, path in SHIPPED:
            data = shipped(path)
            if data is not None:
                out["shape-ship-" + name] = data
    return out
