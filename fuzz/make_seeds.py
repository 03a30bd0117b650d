#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/reader_copy: small PDFs with a
classic cross-reference table, some of them deliberately broken.  Run once;
the output is committed.  Fixture PDFs of the tests are copied in as well."""
import os, sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "reader_copy")


def build(objects, trailer_extra="", header=b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", prefix=b"",
          size=None, xref_fix=None):
    """objects: list of (number, body bytes) written in order."""
    data = bytearray(prefix + header)
    offsets = {}
    for num, body in objects:
        offsets[num] = len(data)
        data += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    top = max(offsets) + 1 if size is None else size
    xref = len(data)
    data += b"xref\n0 %d\n" % top
    data += b"0000000000 65535 f \n"
    for n in range(1, top):
        off = offsets.get(n, 0)
        if xref_fix:
            off = xref_fix(n, off)
        data += b"%010d 00000 %s \n" % (off, b"n" if n in offsets else b"f")
    data += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (top, trailer_extra.encode(), xref)
    return bytes(data)


def stream(content, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(content), extra) + content + b"\nendstream"


def page(contents, resources=b"4 0 R", extra=b""):
    return b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %s /Resources %s %s>>" % (
        contents, resources, extra)


FONT = (4, b"<< /Font << /F1 5 0 R >> >>")
F1 = (5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")


def seeds():
    s = {}
    s["one_page.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, stream(b"BT /F1 24 Tf 20 100 Td (Hello 3 0 R) Tj ET")),
    ])
    s["links.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"),
        (3, page(b"6 0 R", extra=b"/Annots [8 0 R]")), FONT, F1,
        (6, stream(b"0 0 1 rg 10 10 50 50 re f")),
        (7, page(b"6 0 R", extra=b"/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [3 0 R /Fit] /P 7 0 R >>]")),
        (8, b"<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [7 0 R /XYZ 0 0 0] /P 3 0 R >>"),
    ])
    base = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, stream(b"0 1 0 rg 10 10 100 100 re f")),
    ])
    start = base.rfind(b"startxref\n") + len(b"startxref\n")
    prev = int(base[start:base.find(b"\n", start)])
    upd = bytearray(base)
    off6 = len(upd)
    upd += b"6 0 obj\n" + stream(b"1 0 0 rg 50 50 100 100 re f") + b"\nendobj\n"
    x = len(upd)
    upd += b"xref\n0 1\n0000000000 65535 f \n6 1\n%010d 00000 n \n" % off6
    upd += b"trailer\n<< /Size 7 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, x)
    s["incremental.pdf"] = bytes(upd)
    chain = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
             (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
             (3, page(b"6 0 R", extra=b"/Chain 7 0 R")), FONT, F1,
             (6, stream(b"0 0 0 rg 1 1 5 5 re f"))]
    for n in range(7, 400):
        chain.append((n, b"<< /Next %d 0 R >>" % (n + 1)))
    chain.append((400, b"<< /Next 7 0 R /Missing 999 0 R /Gen 5 12 R >>"))
    s["chain.pdf"] = build(chain)
    s["kids_cycle.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 2 0 R 7 0 R] /Count 3 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, stream(b"q Q")),
        (7, b"<< /Type /Pages /Kids [2 0 R 3 0 R] /Parent 2 0 R /Count 1 >>"),
    ])
    s["tricky_strings.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R", extra=b"/T (C:\\\\) /U (a (nested 3 0 R) b) /V <48 65> /W 7 0 R")), FONT, F1,
        (6, stream(b"BT (endobj) Tj ET")),
        (7, b"[(\\)) 5 0 R (x) % comment 9 0 R\n]"),
    ])
    s["no_endobj.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, b"<< /Length 999 >>\nstream\nq Q\n"),
    ]).replace(b"endstream\nendobj", b"")
    s["bad_offsets.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, stream(b"q Q")),
    ], xref_fix=lambda n, off: off + 3 if n in (4, 6) else off)
    s["junk_before_header.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, page(b"6 0 R")), FONT, F1,
        (6, stream(b"q Q")),
    ], prefix=b"JUNKJUNK")
    s["inherited.pdf"] = build([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /Resources 4 0 R /MediaBox [0 0 300 300] >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /Contents [6 0 R 6 0 R] /B [8 0 R] >>"), FONT, F1,
        (6, stream(b"BT /F1 12 Tf 10 10 Td (x) Tj ET")),
        (7, b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F7 5 0 R >> >> >>"),
        (8, b"<< /Type /Bead /P 3 0 R /N 8 0 R /V 8 0 R /T 9 0 R >>"),
        (9, b"<< /Type /Thread /F 8 0 R >>"),
    ])
    return s


def main():
    # The test fixtures (tests/fixtures/pdf) are seeds too; they are kept
    # there once and handed to the fuzzer and the replay test as a second
    # folder, never copied here.
    os.makedirs(OUT, exist_ok=True)
    made = seeds()
    for name, data in made.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote", len(made), "seeds to", OUT)


if __name__ == "__main__":
    sys.exit(main())
