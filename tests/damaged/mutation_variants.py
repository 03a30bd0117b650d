"""The mutation kind of the damaged-source campaign: files changed at random
(seeded, so the same seed gives the same bytes) by byte flips, deletions,
insertions and block swaps, half of them near a structural token (an
object's header, "stream", "endstream", "endobj", the table, the trailer,
/Kids, /Length, a reference...), half anywhere.

Sources: small self-made files (several pages sharing one embedded Type 3
font whose glyphs are streams of their own, text on every page, some streams
Flate-compressed, some lengths indirect; the campaign's Helvetica files
too) and the first pages of a few real manuals, written with classic tables.
Added later, each with variants of its own so that the first ones keep their
bytes: manuals of other makers (pdfTeX of several ages, PassiveTeX,
xdvipdfmx, Apache FOP, MiKTeX) as shipped, with their own object and
cross-reference streams, and their first pages with classic tables; a file
whose two shared fonts map codes to glyphs through /Differences and give
/Widths (a changed code shows as other letters); and one whose two updates
change pages, add one and free an object.

What a sound reader shows is not known beforehand: the checker reads each
file with qpdf and with mutool and judges the roads against them.
"""

import gzip
import os
import random
import re
import shutil
import subprocess
import zlib

import cut_variants as cv
import pdf_model as pm

REAL = [
    ("refcard", "/usr/share/doc/octave/refcard-a4.pdf", "1-3"),
    ("mimespec", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", "1-3"),
    ("fontconfig", "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", "1-3"),
]

# Manuals of other makers: the first pages with a classic table, and some as
# shipped (object streams and a cross-reference stream as their maker wrote
# them; small ones, the whole file is checked per variant).
REAL_MORE = [
    ("amcen", "/usr/share/doc/auto-multiple-choice/auto-multiple-choice.en.pdf", "1-3"),  # xdvipdfmx
    ("valgrind", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz", "1-3"),  # Apache FOP
    ("crcdoc", "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", "1-3"),  # MiKTeX pdfTeX
    ("bzip2", "/usr/share/doc/bzip2/manual.pdf.gz", "1-3"),  # PassiveTeX, pdfTeX 1.40.14
]
SHIPPED = [
    ("bzip2", "/usr/share/doc/bzip2/manual.pdf.gz"),
    ("amcsample", "/usr/share/doc/auto-multiple-choice/latex/sample-plain.pdf"),
]

GLYPHS = {" ": "space", "P": "P", "T": "T", "a": "a", "e": "e", "f": "f", "g": "g", "o": "o", "p": "p", "t": "t",
          "x": "x", "0": "zero", "1": "one", "2": "two", "3": "three", "4": "four", "5": "five", "6": "six",
          "7": "seven", "8": "eight", "9": "nine"}

STRUCTURE = re.compile(rb"\d+ \d+ obj|endobj|endstream|stream|xref|trailer|startxref|/Kids|/Count|/Length|"
                       rb"/Contents|/Resources|/Font|/Type|/Parent|/Root|/Prev|\d+ \d+ R|<<|>>|\[|\]| [nf] \r?\n")


def type3_doc(npages, nested, rng):
    """Pages "Page k" / "Text of page k" in one shared Type 3 font whose
    glyphs are streams (every other one Flate-compressed)."""
    d = pm.Doc()
    d.header = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    nodes = [2, 3, 4] if nested else [2]
    num = nodes[-1] + 1
    font, info = num, num + 1
    num += 2
    procs = {}
    bodies = {}
    for i, (ch, name) in enumerate(sorted(GLYPHS.items())):
        w = 400 + (ord(ch) * 7) % 200
        data = b"%d 0 0 0 %d 600 d1\n0 0 %d 600 re f\n" % (w, w - 40, w - 40) if ch != " " else b"300 0 d0\n"
        if i % 2:
            z = zlib.compress(data)
            bodies[num] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream"
        else:
            bodies[num] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        procs[name] = (num, w)
        num += 1
    widths = [procs[GLYPHS[chr(c)]][1] if chr(c) in GLYPHS else 0 for c in range(32, 123)]
    diffs = b" ".join(b"%d /%s" % (ord(ch), name.encode()) for ch, name in sorted(GLYPHS.items()))
    bodies[font] = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 600] /FontMatrix [0.001 0 0 0.001 0 0] "
                    b"/CharProcs << " + b" ".join(b"/%s %d 0 R" % (n.encode(), o) for n, (o, _) in sorted(procs.items()))
                    + b" >> /Encoding << /Type /Encoding /Differences [" + diffs + b"] >> /FirstChar 32 /LastChar 122 "
                    b"/Widths [" + b" ".join(b"%d" % w for w in widths) + b"] /Resources << >> >>")
    bodies[info] = b"<< /Title (Mutation sample) /Producer (folio damaged-source tests) >>"
    pages, parent = [], {}
    for k in range(1, npages + 1):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        text = b"BT /F1 24 Tf 72 700 Td (Page %d) Tj 0 -40 Td (Text of page %d) Tj ET\n" % (k, k)
        pad = b"".join(b"% " + bytes(rng.choice(b"abcdefghij klmnop") for _ in range(60)) + b"\n"
                       for _ in range(rng.randint(1, 5)))
        data = text + pad
        if k % 3 == 2:
            data = zlib.compress(data)
            head = b"<< /Length %d /Filter /FlateDecode >>" % len(data)
        elif k % 3 == 0:
            head = b"<< /Length %d 0 R >>" % num
            bodies[num] = b"%d" % len(data)
            num += 1
        else:
            head = b"<< /Length %d >>" % len(data)
        bodies[c] = head + b"\nstream\n" + data + b"\nendstream"
        bodies[p] = (b"<< /Type /Page /Parent %%d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                     b">> /Contents %d 0 R >>" % (font, c))
    if nested:
        half = (npages + 1) // 2
        groups = [(3, pages[:half]), (4, pages[half:])]
        bodies[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count %d >>" % npages
        for node, grp in groups:
            bodies[node] = (b"<< /Type /Pages /Parent 2 0 R /Kids [" + b" ".join(b"%d 0 R" % p for p in grp)
                            + b"] /Count %d >>" % len(grp))
            for p in grp:
                parent[p] = node
    else:
        bodies[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages) + b"] /Count %d >>" % npages
        parent = {p: 2 for p in pages}
    for p in pages:
        bodies[p] = bodies[p] % parent[p]
    bodies[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info),
                 "ID": [pm.PdfString(bytes(rng.randrange(256) for _ in range(16)))] * 2}
    # The font and its glyphs after the first pages, so that damage early in
    # the file reaches objects that several pages share.
    order = sorted(bodies)
    shared = [font] + [o for o, _ in procs.values()]
    rest = [n for n in order if n not in shared]
    at = rest.index(pages[min(1, len(pages) - 1)]) + 2
    d.order = rest[:at] + shared + rest[at:]
    for n in order:
        d.objs[n] = (0, bodies[n])
    return d


def real_source(name, path, pages, workdir):
    """The first pages of a real manual, written by qpdf with a classic
    table; None when the manual is not installed."""
    if not os.path.exists(path):
        return None
    src = path
    if path.endswith(".gz"):
        src = os.path.join(workdir, name + "-mut-unzipped.pdf")
        with gzip.open(path) as f, open(src, "wb") as g:
            shutil.copyfileobj(f, g)
    out = os.path.join(workdir, "mut-" + name + ".pdf")
    r = subprocess.run(["qpdf", "--deterministic-id", "--object-streams=disable", "--empty", "--pages", src, pages,
                        "--", out], capture_output=True)
    if r.returncode not in (0, 3):
        return None
    with open(out, "rb") as f:
        return f.read()


def shipped_source(path):
    """A manual's bytes as shipped (unzipped); None when not installed."""
    if not os.path.exists(path):
        return None
    if path.endswith(".gz"):
        with gzip.open(path) as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


LETTERS = "abcdefghijklmnopqrstuvwxyz"
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
WORDS = ["quick", "brown", "fox", "jumps", "over", "lazy", "dog", "pack", "my", "box", "with", "five", "dozen",
         "liquor", "jugs", "sphinx", "of", "black", "quartz", "judge", "vow"]


def diffs_doc(npages, rng):
    """Pages "Page k" and lines of words in two fonts shared through one
    /Resources object, neither read through a standard encoding: the body
    font (Helvetica) moves every letter by 13 and reverses the digits in its
    /Differences, the heading font (Helvetica-Bold) uses codes 1.. as
    subsetting producers do.  /Widths give every code's width (the body
    font's in an object of its own, as pdfTeX writes them)."""
    d = pm.Doc()
    d.header = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    body_map = {}
    for i, c in enumerate(LETTERS):
        body_map[c] = LETTERS[(i + 13) % 26]
        body_map[c.upper()] = LETTERS[(i + 13) % 26].upper()
    for i in range(10):
        body_map[str(i)] = str(9 - i)
    body_map[" "] = " "
    inverse = {g: c for c, g in body_map.items()}

    def glyph(ch):
        return "space" if ch == " " else DIGITS[int(ch)] if ch.isdigit() else ch

    def width(ch):
        return 278 if ch == " " else 556 if ch.islower() or ch.isdigit() else 667
    diffs = [b"32 /space", b"48 " + b" ".join(b"/" + glyph(body_map[str(i)]).encode() for i in range(10)),
             b"65 " + b" ".join(b"/" + body_map[c].encode() for c in LETTERS.upper()),
             b"97 " + b" ".join(b"/" + body_map[c].encode() for c in LETTERS)]
    head_chars = sorted(set("Page 0123456789"))
    head_code = {ch: i + 1 for i, ch in enumerate(head_chars)}
    num = 3
    res, f1, f2, w1, e2, info = range(num, num + 6)
    num += 6
    bodies = {
        f1: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths %d 0 R "
            b"/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" % w1
            + b" ".join(diffs) + b"] >> >>",
        w1: b"[" + b" ".join(b"%d" % (width(body_map[chr(c)]) if chr(c) in body_map else 0)
                             for c in range(32, 123)) + b"]",
        f2: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 1 /LastChar %d /Widths ["
            % len(head_chars) + b" ".join(b"%d" % (width(ch) + 55) for ch in head_chars)
            + b"] /Encoding %d 0 R >>" % e2,
        e2: b"<< /Type /Encoding /Differences [1 " + b" ".join(b"/" + glyph(ch).encode() for ch in head_chars)
            + b"] >>",
        res: b"<< /Font << /F1 %d 0 R /F2 %d 0 R >> /ProcSet [/PDF /Text] >>" % (f1, f2),
        info: b"<< /Title (Differences sample) /Producer (folio damaged-source tests) >>",
    }

    def body_text(text):
        return "".join(inverse[ch] for ch in text).encode()
    pages = []
    for k in range(1, npages + 1):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        ops = [b"BT /F2 28 Tf 72 720 Td <" + bytes(head_code[ch] for ch in "Page %d" % k).hex().encode()
               + b"> Tj ET", b"BT /F1 12 Tf 72 680 Td 16 TL"]
        for line in range(rng.randint(4, 9)):
            words = [rng.choice(WORDS) for _ in range(rng.randint(3, 8))] + ["%d" % rng.randint(0, 99999)]
            if line % 3 == 2:
                # Words placed by their widths alone: a wrong width shows.
                ops.append(b"[" + b" -278 ".join(b"(" + body_text(w) + b")" for w in words) + b"] TJ T*")
            else:
                ops.append(b"(" + body_text(" ".join(words)) + b") Tj T*")
        ops.append(b"ET")
        data = b"\n".join(ops) + b"\n"
        if k % 2 == 0:
            data = zlib.compress(data)
            bodies[c] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        else:
            bodies[c] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        bodies[p] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %d 0 R /Contents %d 0 R >>"
                     % (res, c))
    bodies[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    bodies[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages) + b"] /Count %d >>" % npages
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info),
                 "ID": [pm.PdfString(bytes(rng.randrange(256) for _ in range(16)))] * 2}
    # The pages first, the fonts they share after them.
    d.order = [1, 2] + [n for n in sorted(bodies) if n > info] + [res, f1, w1, f2, e2, info]
    for n in bodies:
        d.objs[n] = (0, bodies[n])
    return d


def update_doc(rng):
    """Six pages "Page k" (text in one shared Helvetica, every other stream
    compressed) and two incremental updates: the first writes page 2's
    content again, gives page 4 a new content object, writes the font again
    as Times-Roman and adds page 7 to the tree; the second writes page 5's
    content again, frees page 4's old content and writes a new information
    dictionary.  Each update's table has several subsections."""
    d = pm.Doc()
    d.header = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    font, info = 3, 4
    bodies = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
              font: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
              info: b"<< /Title (Update sample) /Producer (folio damaged-source tests) >>"}

    def stream(text, compress):
        pad = b"".join(b"% " + bytes(rng.choice(b"abcdefghij klmnop") for _ in range(60)) + b"\n"
                       for _ in range(rng.randint(1, 4)))
        data = b"BT /F1 30 Tf 72 700 Td (" + text + b") Tj ET\n" + pad
        if compress:
            data = zlib.compress(data)
            return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    def page(c):
        return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                b"/Contents %d 0 R >>" % (font, c))
    num = 5
    pages, contents = [], []
    for k in range(1, 7):
        p, c = num, num + 1
        num += 2
        pages.append(p)
        contents.append(c)
        bodies[p] = page(c)
        bodies[c] = stream(b"Page %d" % k, k % 2 == 0)
    bodies[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages) + b"] /Count 6 >>"
    d.trailer = {"Root": pm.Ref(1), "Info": pm.Ref(info),
                 "ID": [pm.PdfString(bytes(rng.randrange(256) for _ in range(16)))] * 2}
    for n in sorted(bodies):
        d.objs[n] = (0, bodies[n])
        d.order.append(n)
    base = d.write()
    c4, p7, c7 = num, num + 1, num + 2
    first = [(2, 0, b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % p for p in pages + [p7]) + b"] /Count 7 >>"),
             (font, 0, b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"),
             (contents[1], 0, stream(b"Page 2 as updated", False)),
             (pages[3], 0, page(c4)), (c4, 0, stream(b"Page 4 in a new stream", True)),
             (p7, 0, page(c7)), (c7, 0, stream(b"Page 7 added", False))]
    for n, g, b in first:
        d.objs[n] = (g, b)
    once = cv.append_update(d, base, first)
    second = [(info, 0, b"<< /Title (Update sample, twice updated) /Producer (folio damaged-source tests) >>"),
              (contents[4], 0, stream(b"Page 5 updated twice", True))]
    return cv.append_update(d, once, second, free=[(contents[3], 1)])


def mutate(data, rng):
    """(mutated bytes, description)."""
    n = len(data)
    hits = [m.start() for m in STRUCTURE.finditer(data)]

    def pos():
        if hits and rng.random() < 0.5:
            return min(n - 1, max(0, rng.choice(hits) + rng.randint(-6, 10)))
        return rng.randrange(n)

    op = rng.choice(["flip", "delete", "insert", "swap"])
    if op == "flip":
        out = bytearray(data)
        spots = []
        for _ in range(rng.choice([1, 1, 1, 2, 3, 5])):
            p = pos()
            out[p] = out[p] ^ (1 << rng.randrange(8)) if rng.random() < 0.5 else rng.randrange(256)
            spots.append(p)
        return bytes(out), "flip at %s" % sorted(spots)
    if op == "delete":
        p = pos()
        k = rng.choice([rng.randint(1, 8), rng.randint(1, 8), rng.randint(9, 64), rng.randint(65, 400)])
        return data[:p] + data[p + k:], "delete %d at %d" % (k, p)
    if op == "insert":
        p = pos()
        how = rng.choice(["random", "tokens", "copy"])
        if how == "random":
            ins = bytes(rng.randrange(256) for _ in range(rng.randint(1, 32)))
        elif how == "tokens":
            ins = bytes(rng.choice(b"0123456789 \n/<>[]()R") for _ in range(rng.randint(1, 24)))
        else:
            a = rng.randrange(n)
            ins = data[a:a + rng.randint(8, 200)]
        return data[:p] + ins + data[p:], "insert %d %s bytes at %d" % (len(ins), how, p)
    a, b = sorted([pos(), pos()])
    la, lb = rng.randint(2, 200), rng.randint(2, 200)
    if a + la > b:
        b = min(n - 2, a + la + rng.randint(0, 400))
    lb = min(lb, n - b)
    return data[:a] + data[b:b + lb] + data[a + la:b] + data[a:a + la] + data[b + lb:], \
        "swap %d at %d with %d at %d" % (la, a, lb, b)


def later_sources(workdir, seed, real):
    """The sources added later: (self-made, converted manuals, shipped
    manuals), each {name: bytes}; with real False the manuals are left out."""
    rng = random.Random(seed * 104729 + 71)
    own = {"mut-diffs": diffs_doc(5, rng).write(), "mut-update": update_doc(rng)}
    conv, shipped = {}, {}
    if real:
        for name, path, pages in REAL_MORE:
            data = real_source(name, path, pages, workdir)
            if data is not None:
                conv["mut-real-" + name] = data
        for name, path in SHIPPED:
            data = shipped_source(path)
            if data is not None:
                shipped["mut-ship-" + name] = data
    return own, conv, shipped


def make(mk, sources, count_gen, count_real, workdir, seed, later=(0, 0, 0)):
    """Writes the mutation variants of the given sources ({name: bytes})
    and of the self-made Type 3 and real ones (count_gen and count_real of
    each), then of the sources added later: later = (variants of each
    self-made one, of each converted manual, of each shipped manual)."""
    rng = random.Random(seed * 7919 + 17)
    own = dict(sources)
    own["mut-type3-flat"] = type3_doc(5, False, rng).write()
    own["mut-type3-tree"] = type3_doc(6, True, rng).write()
    real = {}
    for name, path, pages in REAL:
        data = real_source(name, path, pages, workdir)
        if data is not None:
            real["mut-real-" + name] = data
    later_own, conv, shipped = later_sources(workdir, seed, later[1] > 0 or later[2] > 0)
    made = {}
    for group, count in ((own, count_gen), (real, count_real), (later_own, later[0]), (conv, later[1]),
                         (shipped, later[2])):
        for src, data in sorted(group.items()):
            made[src] = data
            for i in range(count):
                r = mk.rng(src, "mutation", i)
                out, detail = data, ""
                for _ in range(8):
                    out, detail = mutate(data, r)
                    if out != data:
                        break
                op = detail.split()[0]
                mk.emit(src, "mutation", "%04d-%s" % (i, op), out, None, detail, intended="peers")
    return made
