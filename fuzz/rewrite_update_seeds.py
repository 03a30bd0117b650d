#!/usr/bin/env python3
"""Writes the hand-made seeds of corpus/rewrite_update and
corpus/document_update: small classic-xref files of versions 1.2 to 1.4 whose
pages use every form an update has to write again (inherited and indirect
resources, a /Contents array, existing annotations, boxes as objects, turned
pages, generations above 0, an earlier update, bytes before the header).

Run from the work tree: python3 fuzz/rewrite_update_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUTS = [os.path.join(HERE, "corpus", "rewrite_update"), os.path.join(HERE, "corpus", "document_update")]


def pdf(objs, header="%PDF-1.4", root=1, info=None, lead=b"", gens=None, extra_trailer=""):
    """objs: list of object bodies (str or bytes), numbered from 1."""
    gens = gens or {}
    out = bytearray(lead)
    base = len(out)
    out += header.encode() + b"\n%\xe2\xe3\xcf\xd3\n"
    offs = []
    for i, body in enumerate(objs, 1):
        offs.append(len(out) - base)
        if isinstance(body, str):
            body = body.encode()
        out += b"%d %d obj\n" % (i, gens.get(i, 0)) + body + b"\nendobj\n"
    xref = len(out) - base
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for i, o in enumerate(offs, 1):
        out += b"%010d %05d n \n" % (o, gens.get(i, 0))
    tr = "/Size %d /Root %d 0 R" % (len(objs) + 1, root)
    if info:
        tr += " /Info %d 0 R" % info
    out += ("trailer\n<< %s %s>>\nstartxref\n%d\n%%%%EOF\n" % (tr, extra_trailer, xref)).encode("latin-1")
    return bytes(out)


def stream(data, extra=""):
    if isinstance(data, str):
        data = data.encode()
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra.encode()) + data + b"\nendstream"


FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
TEXT = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET"


def seeds():
    s = {}
    # Plain one-page files of each accepted version.
    for v in ("1.2", "1.3", "1.4"):
        s["plain_%s.pdf" % v.replace(".", "")] = pdf([
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
            stream(TEXT),
            FONT,
            "<< /Title (Seed %s) /Author (Folio) /Subject (Rewrite) >>" % v,
        ], header="%PDF-" + v, info=6)
    # Resources, boxes and /Contents inherited or indirect; two pages.
    s["inherited_indirect.pdf"] = pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox 9 0 R /Resources 7 0 R /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /CropBox [10 10 500 700] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Resources << /Font 8 0 R /XObject << >> >> /Rotate -270 /Annots 11 0 R >>",
        stream("q"),
        stream(TEXT + " Q"),
        "<< /Font 8 0 R /ProcSet [/PDF /Text] >>",
        "<< /F1 12 0 R >>",
        "[0 0 595 842]",
        "[5 0 R 6 0 R]",
        "[13 0 R]",
        FONT,
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>",
    ])
    # A page object of generation 2 and an information dictionary in UTF-16.
    s["generation.pdf"] = pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 2 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << >> /Contents 4 0 R /Annots [] >>",
        stream("0 0 1 rg 10 10 100 100 re f"),
        b"<< /Title <FEFF00540069007400bf> /Author (a\\(b\\)c\\\\) >>",
    ], header="%PDF-1.3", gens={3: 2}, info=5)
    # Bytes before the header: offsets count from the header.
    s["lead_bytes.pdf"] = pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream("1 0 0 RG 0 0 m 200 200 l S"),
    ], lead=b"JUNK\r\n")
    # A file with an update already appended (/Prev), the page replaced.
    base = pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R >>",
        stream("0 1 0 rg 50 50 100 100 re f"),
    ])
    xref1 = int(base.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    off3 = len(base)
    upd = b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents [4 0 R 5 0 R] /Resources << >> >>\nendobj\n"
    off5 = off3 + len(upd)
    upd += b"5 0 obj\n" + stream("0 0 1 rg 150 150 50 50 re f") + b"\nendobj\n"
    xref2 = off3 + len(upd)
    upd += b"xref\n0 1\n0000000000 65535 f \n3 1\n%010d 00000 n \n5 1\n%010d 00000 n \n" % (off3, off5)
    upd += b"trailer\n<< /Size 6 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (xref1, xref2)
    s["updated_once.pdf"] = base + upd
    # A file that does not end with a line end, and a page tree of two levels.
    two = pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>",
        "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /Resources << /ExtGState << /G 8 0 R >> >> >>",
        stream("0 0 m 100 100 l S"),
        "<< /Type /ExtGState /CA 0.5 >>",
    ], header="%PDF-1.2")
    s["two_levels_no_eol.pdf"] = two.rstrip(b"\n")
    # Damaged sources: a page tree naming objects the file lacks (refused),
    # references to missing objects elsewhere (new objects are numbered above
    # them), and first /ID elements that are no well-formed string.
    def one_page(kids, page_rest="", extra=(), trailer=""):
        return pdf([
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count 1 >>" % kids,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << >> /Contents 4 0 R%s >>" % page_rest,
            stream("0 0 1 rg 10 10 100 100 re f"),
            "<< /Title (Damaged) >>",
        ] + list(extra), info=5, extra_trailer=trailer)
    s["dangling_kid_beyond_size.pdf"] = one_page("3 0 R 6 2 R")
    s["dangling_kid_first.pdf"] = one_page("9 0 R 3 0 R")
    s["dangling_annot.pdf"] = one_page("3 0 R", " /Annots [7 0 R]")
    s["dangling_outline.pdf"] = one_page("3 0 R", extra=["<< /Type /Outlines /First 40 0 R /Count 1 >>"])
    for name, ident in (("id_hex_took_object", b"/ID [<8F0FFC91\x80\xcc 7 0 obj <</Length 3 0 R><0C0D>]"),
                        ("id_hex_letters", b"/ID [<0A0BZZ><0C0D>]"),
                        ("id_odd_hex", b"/ID [<ABC><0C0D>]"),
                        ("id_unbalanced_literal", b"/ID [(ab(c) <0C0D>]"),
                        ("id_unclosed_literal", b"/ID [(ab\\)c\n<0C0D>]"),
                        ("id_one_element", b"/ID [<0A0B0C0D>]"),
                        ("id_empty_array", b"/ID []"),
                        ("id_not_array", b"/ID <0A0B0C0D>")):
        s[name + ".pdf"] = one_page("3 0 R", trailer=ident.decode("latin-1"))
    return s


def main():
    for name, data in seeds().items():
        for d in OUTS:
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
