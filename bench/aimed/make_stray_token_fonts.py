#!/usr/bin/env python3
"""Writes a PDF whose fonts each hold a stray token, shared by every page.

    make_stray_token_fonts.py OUT [FONTS [PAGES [last|first]]]

FONTS fonts (default 1000), each "<< /Type /Font /Subtype /Type1 junk
/BaseFont /Helvetica >>" with its "endobj" whole, and PAGES pages (default
50) whose own resource dictionaries each name every font; each page draws
a line of text with the first.  By default ("last") the content streams
stand first, then the fonts, then the pages: a check of a font that reads
past its own "endobj" runs through every page dictionary to the end of the
file, once per font and output.  With "first" the fonts stand before the
content streams, and such a check meets a stream.  Either way every page
is whole: each font's own bytes end at its "endobj".  With the defaults the
file is about 0.76 MB.  Splitting it on the document class measures the
check of objects read past stray tokens: its cost must grow with the
fonts, not with fonts times pages times the file.
"""
import sys


def make(fonts=1000, pages=50, fonts_first=False):
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    first_page = 3
    first_content = first_page + pages
    first_font = first_content + pages
    kids = b" ".join(b"%d 0 R" % (first_page + k) for k in range(pages))
    objs[2] = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages
    names = b" ".join(b"/F%d %d 0 R" % (i + 1, first_font + i) for i in range(fonts))
    for k in range(pages):
        objs[first_page + k] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                                names + b" >> >> /Contents %d 0 R >>" % (first_content + k))
        data = b"BT /F1 24 Tf 72 720 Td (Page %d) Tj ET" % (k + 1)
        objs[first_content + k] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    for i in range(fonts):
        objs[first_font + i] = b"<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica >>"
    contents = [first_content + k for k in range(pages)]
    font_objs = [first_font + i for i in range(fonts)]
    page_objs = [first_page + k for k in range(pages)]
    order = [1, 2] + (font_objs + contents if fonts_first else contents + font_objs) + page_objs
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in order:
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    fonts = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    first = len(sys.argv) > 4 and sys.argv[4] == "first"
    with open(sys.argv[1], "wb") as f:
        f.write(make(fonts, pages, first))
