#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/document_import whose names begin
"import-": small sources of three pages (page k shows "Leaf k"; a shared
font, page 2's content compressed) written with a classic table or a
cross-reference stream with the catalog, the page tree and the font in an
object stream, and variants whose streams must be searched (a /Length too
short, too long, indirect and wrong, missing), whose object stream's /Type is
damaged, or one of whose headers is damaged so that the table is rebuilt in
the middle of the copies; and sources with a stream above 64 KiB, in clear
and encrypted with AES (by qpdf), that the fuzz entry reads in pieces.  Run once; the output is committed."""
import os
import subprocess
import tempfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "document_import")
# Seeds whose pages the document class copied in one order and refused in
# another (a rebuild in the middle of the copies dropped objects the table
# had read whole); replayed by a test of their own.
ORDERS = OUT + "_orders"

CATALOG, PAGES, FONT, LENGTH = 1, 2, 3, 4


def page_obj(k):
    return 4 + 2 * k - 1


def contents_obj(k):
    return 4 + 2 * k


def content(k):
    return b"BT /F1 24 Tf 20 100 Td (Leaf %d) Tj ET" % k


def objects(length=None):
    """Object number -> body.  length(k, data) gives page k's /Length text."""
    objs = {
        CATALOG: b"<< /Type /Catalog /Pages 2 0 R >>",
        PAGES: b"<< /Type /Pages /Kids [5 0 R 7 0 R 9 0 R] /Count 3 >>",
        FONT: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    for k in (1, 2, 3):
        objs[page_obj(k)] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                             b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % contents_obj(k))
        data, extra = content(k), b""
        if k == 2:
            data, extra = zlib.compress(data), b" /Filter /FlateDecode"
        size = b"%d" % len(data) if length is None else length(k, data)
        objs[contents_obj(k)] = b"<<%s%s >>\nstream\n" % (b" /Length " + size if size else b"", extra) + \
            data + b"\nendstream"
    objs[LENGTH] = b"%d" % len(content(3))
    return objs


def classic(objs, header=None):
    """header: object number -> text written in place of "N 0 obj"."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    off = {}
    for n in sorted(objs):
        off[n] = len(out)
        out += (header or {}).get(n, b"%d 0 obj" % n) + b"\n" + objs[n] + b"\nendobj\n"
    top = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % top
    for n in range(1, top):
        out += b"%010d 00000 n \n" % off[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (top, xref)
    return bytes(out)


def packed(objs, members=(CATALOG, PAGES, FONT), stm_type=b"/Type /ObjStm", header=None, shift=None):
    """A cross-reference stream; `members` live in an object stream.
    stm_type: the object stream's type entry; shift: object number -> bytes
    added to its row's offset."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    top = max(objs) + 1
    stm, xrefn = top, top + 1
    rows = {}
    for n in sorted(objs):
        if n in members:
            continue
        rows[n] = (1, len(out) + (shift or {}).get(n, 0), 0)
        out += (header or {}).get(n, b"%d 0 obj" % n) + b"\n" + objs[n] + b"\nendobj\n"
    head, body = b"", b""
    for i, n in enumerate(members):
        head += b"%d %d " % (n, len(body))
        body += objs[n] + b"\n"
        rows[n] = (2, stm, i)
    data = zlib.compress(head + body)
    rows[stm] = (1, len(out), 0)
    out += (b"%d 0 obj\n<< %s /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
            % (stm, stm_type, len(members), len(head), len(data)) + data + b"\nendstream\nendobj\n")
    rows[xrefn] = (1, len(out), 0)
    table = b"\x00\x00\x00\x00\xff\xff"
    for n in range(1, xrefn + 1):
        t, a, b = rows[n]
        table += bytes([t]) + a.to_bytes(4, "big") + b.to_bytes(1, "big")
    table = zlib.compress(table)
    xref = len(out)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Root 1 0 R /Length %d /Filter /FlateDecode >>\n"
            b"stream\n" % (xrefn, xrefn + 1, len(table)) + table + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def searched(kind):
    """Page 3's /Length made wrong in the way `kind` names."""
    def length(k, data):
        if k != 3:
            return b"%d" % len(data)
        return {"short": b"%d" % (len(data) - 9), "long": b"%d" % (len(data) + 40),
                "indirect": b"%d 0 R" % LENGTH, "missing": b""}[kind]
    objs = objects(length)
    if kind == "indirect":
        objs[LENGTH] = b"%d" % (len(content(3)) + 3)
    return objs


# An image above the size from which page import copies stream data from
# file to file (64 KiB) when the source is read through its file.
IMAGE = 11
IMAGE_W, IMAGE_H = 160, 140


def pieces_objects():
    """The three pages, pages 1 and 2 also showing one image of 67,200 raw
    bytes (stored without a filter)."""
    objs = objects()
    data = bytes((x * 7 + y * 3) % 256 for y in range(IMAGE_H) for x in range(IMAGE_W * 3))
    objs[IMAGE] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (IMAGE_W, IMAGE_H, len(data)) + data +
                   b"\nendstream")
    for k in (1, 2):
        text = b"q 100 0 0 100 50 50 cm /Im1 Do Q " + content(k)
        objs[page_obj(k)] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
                             b"<< /F1 3 0 R >> /XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>"
                             % (IMAGE, contents_obj(k)))
        objs[contents_obj(k)] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    return objs


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def in_pieces(data):
    """A comment after the end chosen so that the fuzz entry reads the
    input in pieces (its hash a multiple of 4)."""
    n = 0
    while fnv1a(data + b"%%pieces %d\n" % n) & 3:
        n += 1
    return data + b"%%pieces %d\n" % n


def aes(data):
    """`data` encrypted with AES-128 by qpdf (user password "userpw"), its
    streams kept as they are; qpdf's fixed test /ID and initialisation vector make the bytes
    the same on every run."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "out.pdf")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--stream-data=preserve",
                        "--object-streams=disable", "--encrypt", "userpw", "ownerpw", "128", "--use-aes=y", "--",
                        src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(ORDERS, exist_ok=True)
    seeds = {
        "import-sound-classic.pdf": classic(objects()),
        "import-sound-objstm.pdf": packed(objects()),
        # The object stream's /Type damaged (the table still reads it whole),
        # alone and with a page's header damaged so that copying that page
        # rebuilds the table.
        "import-objstm-type.pdf": packed(objects(), stm_type=b"/Type /ObjStn"),
        "orders/import-objstm-type-rebuild.pdf": packed(objects(), stm_type=b"/Type /ObjStn",
                                                 header={contents_obj(2): b"1v%d 0 obj" % contents_obj(2)}),
        # The same with other damage of the object stream's dictionary and
        # other objects whose damage starts the rebuild (a page object's
        # header, a content stream's row that leads a few bytes off).
        "orders/import-objstm-type-key-rebuild.pdf": packed(
            objects(), stm_type=b"/Tyqe /ObjStm", header={contents_obj(3): b"1v%d 0 obj" % contents_obj(3)}),
        "orders/import-objstm-type-page-header.pdf": packed(
            objects(), stm_type=b"/Type /ObjStn", header={page_obj(2): b"%d 0 ob" % page_obj(2)}),
        "orders/import-objstm-type-row-off.pdf": packed(objects(), stm_type=b"/Type /ObjStn",
                                                       shift={contents_obj(2): 3}),
        "import-classic-rebuild.pdf": classic(objects(), header={contents_obj(2): b"1v%d 0 obj" % contents_obj(2)}),
    }
    for kind in ("short", "long", "indirect", "missing"):
        seeds["import-length-%s-classic.pdf" % kind] = classic(searched(kind))
        seeds["import-length-%s-objstm.pdf" % kind] = packed(searched(kind))
    # Read in pieces by the fuzz entry: the image is copied from file to
    # file, in clear and decrypted on the way.
    seeds["import-pieces-classic.pdf"] = in_pieces(classic(pieces_objects()))
    seeds["import-pieces-aes.pdf"] = in_pieces(aes(classic(pieces_objects())))
    for name, data in seeds.items():
        path = os.path.join(ORDERS, name[7:]) if name.startswith("orders/") else os.path.join(OUT, name)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
