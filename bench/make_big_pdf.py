#!/usr/bin/env python3
"""Writes a large classic PDF of image pages, for the large-source benchmark.

    python3 bench/make_big_pdf.py OUT NPAGES [WIDTH HEIGHT]

Each page shows one uncompressed DeviceRGB image of random bytes (WIDTH x
HEIGHT, default 4000 x 8000: 96 MB a page, 15 pages about 1.44 GB) and the
text "Page k".  One cross-reference table, no object streams.
"""
import os
import sys


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    out, pages = sys.argv[1], int(sys.argv[2])
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (4000, 8000)
    offsets = {}
    # Objects: 1 catalog, 2 pages, 3 font; page k: 4+3k page, 5+3k content, 6+3k image.
    total = 3 + 3 * pages
    with open(out + ".part", "wb") as f:
        def obj(num, body, data=None):
            offsets[num] = f.tell()
            f.write(b"%d 0 obj\n" % num)
            f.write(body)
            if data is not None:
                f.write(b"\nstream\n")
                f.write(data)
                f.write(b"\nendstream")
            f.write(b"\nendobj\n")

        f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        kids = b" ".join(b"%d 0 R" % (4 + 3 * k) for k in range(pages))
        obj(2, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, kids))
        obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        pw, ph = 400, 800
        for k in range(pages):
            page, content, image = 4 + 3 * k, 5 + 3 * k, 6 + 3 * k
            obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                      b"/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 %d 0 R >> >> >>"
                % (pw, ph, content, image))
            text = b"q %d 0 0 %d 0 0 cm /Im1 Do Q BT /F1 36 Tf 40 40 Td (Page %d) Tj ET" % (pw, ph, k + 1)
            obj(content, b"<< /Length %d >>" % len(text), text)
            size = width * height * 3
            offsets[image] = f.tell()
            f.write(b"%d 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d "
                    b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Length %d >>\nstream\n"
                    % (image, width, height, size))
            left = size
            while left > 0:
                n = min(left, 8 << 20)
                f.write(os.urandom(n))
                left -= n
            f.write(b"\nendstream\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (total + 1))
        for n in range(1, total + 1):
            f.write(b"%010d 00000 n \n" % offsets[n])
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (total + 1, xref))
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
