#!/usr/bin/env python3
"""The campaign checker's rules for what an output may carry on from its
damaged source (qpdf_findings.py), tried on small files made here: an output
that only repeats the source's damage is accepted, one with damage of its own
is not.  Exit 1 on any case judged otherwise."""

import os
import re
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qpdf_findings import SourceFindings, errors_of, warnings_of  # noqa: E402

TEXT = b"BT /F1 24 Tf 72 700 Td (Page one) Tj ET"
GOOD = zlib.compress(TEXT)
# Content whose last string never closes.
OPEN_TEXT = TEXT + b"\nBT (open"
# Flate data damaged in the middle: the header is right, the data is not.
BROKEN = GOOD[:6] + b"\xff\xfe\xfd\xfc" + GOOD[10:]
OTHER = GOOD[:6] + b"\x01\x02\x03\x04\x05\x06" + GOOD[12:]
# Flate data with another object's tail inside it, under a /Length that
# ends before it: qpdf ends the data at the stray "endobj", the roads take
# it whole to "endstream".
STRAY_TAIL = BROKEN[:12] + b"\nendobj\n9 0 obj\n<< /A [" + BROKEN[12:]
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
BAD_FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [1 2 } 3] >>"
OTHER_BAD_FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding ) >>"
# A dictionary closed as "><": qpdf reads on through what follows the object.
OPEN_FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica ><"
OTHER_OPEN_FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier ><"
# Read as part of an open object before it (qpdf stops at the first "]"
# and reads the rest of the row on as the open object), or on its own.
READ_ON = [b"[ 1 ] ] 2 ] ]"]
STRAY_CLOSE = [b"<< /A ] /B ] >>"]


def pdf(content, filters=b"/Filter /FlateDecode", font=FONT, first=1, pad=0, tail=(), length=None):
    """A one-page file; first: the number of its first object (outputs
    renumber), pad: objects of filler before the page's (outputs reorder),
    tail: objects after the page's."""
    n = first
    fill = [b"<< /Filler %d >>" % i for i in range(pad)]
    nums = {"fill": list(range(n, n + pad))}
    n += pad
    nums.update(catalog=n, pages=n + 1, page=n + 2, content=n + 3, font=n + 4)
    bodies = fill + [
        b"<< /Type /Catalog /Pages %d 0 R >>" % nums["pages"],
        b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % nums["page"],
        b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
        b"/Contents %d 0 R >>" % (nums["pages"], nums["font"], nums["content"]),
        b"<< %s /Length %d >>\nstream\n%s\nendstream" % (filters, length or len(content), content),
        font,
    ] + list(tail)
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for i, body in enumerate(bodies):
        offsets[first + i] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (first + i, body)
    size = first + len(bodies)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for k in range(1, size):
        out += b"%010d 00000 n \n" % offsets[k] if k in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, nums["catalog"], xref)
    return bytes(out)


def lost_trailer(data):
    """The file with its objects in an object stream and a cross-reference
    stream (qpdf's), its startxref leading nowhere: qpdf gives up on it
    (the only trailer is the stream's), mutool repairs it."""
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "out.pdf")
        with open(src, "wb") as f:
            f.write(data)
        r = subprocess.run(["qpdf", "--object-streams=generate", src, out], capture_output=True, timeout=60)
        assert r.returncode in (0, 3), r.stderr
        with open(out, "rb") as f:
            conv = f.read()
    return conv[:conv.rindex(b"startxref")] + b"startxref\n9\n%%EOF\n"


def check_lines(path):
    r = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=60)
    text = (r.stdout + b"\n" + r.stderr).decode("utf-8", "replace")
    return warnings_of(text) + errors_of(text)


# (name, source, output, accepted): the source's damage carried on is
# accepted; damage the source does not have, or has in other data, is not.
CASES = [
    ("undecodable stream renumbered", pdf(BROKEN), pdf(BROKEN, first=3, pad=2), True),
    ("other undecodable data", pdf(BROKEN), pdf(OTHER, first=3), False),
    ("undecodable where the source decodes", pdf(GOOD), pdf(BROKEN), False),
    ("unknown filter as in the source", pdf(GOOD, b"/Filter /FlateDecx"), pdf(GOOD, b"/Filter /FlateDecx", first=4),
     True),
    ("unknown filter written raw in the source, escaped in the output", pdf(GOOD, b"/Filter /FlateDec`\xe7x"),
     pdf(GOOD, b"/Filter /FlateDec#60#E7x", first=4), True),
    ("unknown filter on other data", pdf(GOOD, b"/Filter /FlateDecx"), pdf(zlib.compress(b"q Q"), b"/Filter /FlateDecx"),
     False),
    ("unknown filter the source does not have", pdf(GOOD), pdf(GOOD, b"/Filter /FlateDecx"), False),
    ("malformed token copied from the source", pdf(GOOD, font=BAD_FONT), pdf(GOOD, font=BAD_FONT, first=2, pad=1),
     True),
    ("malformed token of its own", pdf(GOOD, font=BAD_FONT), pdf(GOOD, font=OTHER_BAD_FONT), False),
    ("malformed token where the source is sound", pdf(GOOD), pdf(GOOD, font=BAD_FONT), False),
    ("copied object read on into other objects", pdf(GOOD, font=OPEN_FONT),
     pdf(GOOD, font=OPEN_FONT, first=2, tail=READ_ON), True),
    ("other object read on into other objects", pdf(GOOD, font=OPEN_FONT),
     pdf(GOOD, font=OTHER_OPEN_FONT, tail=READ_ON), False),
    ("malformed object of its own after a sound one", pdf(GOOD, font=OPEN_FONT), pdf(GOOD, tail=STRAY_CLOSE), False),
    ("undecodable stream taken whole to its endstream", pdf(STRAY_TAIL, length=10), pdf(STRAY_TAIL, first=3), True),
    ("undecodable stream taken whole under another filter", pdf(STRAY_TAIL, length=10),
     pdf(STRAY_TAIL, b"/Filter /LZWDecode"), False),
    ("undecodable stream with more than the source's data", pdf(STRAY_TAIL, length=10),
     pdf(STRAY_TAIL + b"\x00\x01", first=3), False),
    # A /Filter array naming objects (a value of the wrong kind), copied
    # with them: the output renumbers the references.
    ("filter array naming objects, renumbered", pdf(GOOD, b"/Filter [(0.1.7) 1 0 R (0.1.8) 2 0 R]"),
     pdf(GOOD, b"/Filter [ (0.1.7) 4 0 R (0.1.8) 5 0 R ]", first=4), True),
    ("filter array naming objects, another string", pdf(GOOD, b"/Filter [(0.1.7) 1 0 R (0.1.8) 2 0 R]"),
     pdf(GOOD, b"/Filter [(0.1.7) 4 0 R (0.1.9) 5 0 R]", first=4), False),
    ("filter array naming objects in a source qpdf gives up on",
     lost_trailer(pdf(GOOD, b"/Filter [(0.1.7) 1 0 R (0.1.8) 2 0 R]")),
     pdf(GOOD, b"/Filter [(0.1.7) 4 0 R (0.1.8) 5 0 R]", first=4), True),
    # Sources qpdf cannot read at all: judged through mutool's repair.
    ("undecodable stream of a source qpdf gives up on", lost_trailer(pdf(BROKEN)), pdf(BROKEN, first=3, pad=2), True),
    ("other undecodable data, source qpdf gives up on", lost_trailer(pdf(BROKEN)), pdf(OTHER, first=3), False),
    ("undecodable where a source qpdf gives up on decodes", lost_trailer(pdf(GOOD)), pdf(BROKEN), False),
    ("content read past its end as in a source qpdf gives up on", lost_trailer(pdf(OPEN_TEXT, b"")),
     pdf(OPEN_TEXT, b"", first=2, pad=1), True),
    ("content of its own read past its end, source qpdf gives up on", lost_trailer(pdf(TEXT, b"")),
     pdf(OPEN_TEXT, b""), False),
]


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for k, (name, source, output, accepted) in enumerate(CASES):
            src, out = os.path.join(tmp, "src%d.pdf" % k), os.path.join(tmp, "out%d.pdf" % k)
            for path, data in ((src, source), (out, output)):
                with open(path, "wb") as f:
                    f.write(data)
            lines = check_lines(out)
            if not lines:
                print("FAIL %s: qpdf finds nothing wrong with the output" % name)
                failed += 1
                continue
            left = SourceFindings(src).unexplained(out, lines)
            if (not left) != accepted:
                print("FAIL %s: %s, left %s" % (name, "accepted" if not left else "rejected",
                                                 [re.sub(r"^.*?: ", "", ln)[:80] for ln in left]))
                failed += 1
            else:
                print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
