#!/usr/bin/env python3
"""Writes aimed PDFs: files of 0.3 to 21 MB whose damage or shape aims at a
scan, a parse or a copy whose cost could grow faster than the file.

    python3 bench/make_aimed.py OUTDIR [NAME...]

Writes OUTDIR/NAME.pdf for each NAME (all of them when none is given) and
prints one line per file: name, bytes, pages.  The files are the same bytes
on every run.

    stray-fonts        1,000 fonts, each with a stray token in its dictionary
                       (/Subtype /Type1 junk /BaseFont ...), every one named
                       in the resources of each of 50 pages; the content
                       streams come first, then the fonts, then the pages
                       (0.85 MB)
    stray-fonts-clean  the same without the stray tokens (a control)
    open-strings-0.5   no usable cross-reference table (startxref points past
    open-strings-1     the end: the file must be rebuilt), three pages, then
                       thousands of objects whose "(" string never closes;
                       0.5 and 1 MB
    closed-strings-1   the 1 MB file with every string closed (a control)
    open-strings-pages a valid table, 500 pages, each needing an annotation
                       whose "(" string never closes; the annotations come
                       last (0.9 MB)
    deep-nesting       12 pages, each needing an array nested 20,000 deep and
                       a dictionary nested 5,000 deep, and page 1 an inline
                       array nested 2,000 deep in its own dictionary (1 MB)
    tiny-objects       100,000 one-number objects, referenced from the
                       arrays of 4 pages' resources (25,000 each; 5 MB)
    ref-chain          100,000 dictionaries each referring to the next one,
                       the first named by page 1's resources (5 MB)
    long-tokens        10 pages, each with a 30,000-letter resource name, a
                       font whose /BaseFont is a 30,000-letter name, and
                       integers and reals of 20,000 digits in its /Widths
                       (1 MB)
    searched-streams   8 pages, each drawing a 128 KB image whose /Length is
                       wrong (too short, past the end of the file, zero, an
                       object that does not exist, an object holding a wrong
                       number), so its end must be searched for (1 MB)
    unended-streams    100 pages drawing 10 form streams each, every one with
                       /Length 3 and no "endstream" before its "endobj"
                       (1 MB)
    flate-bomb-pages   50 pages drawing one form XObject whose /Length (4)
                       is wrong and whose Flate data (0.26 MB) inflates to
                       256 MB of zero bytes (0.27 MB)
    unread-object-pages
                       50 pages whose resources name one object that does
                       not read: 900,000 "[" that never close (0.9 MB)
    updates-0.7        4,000 update sections after a 10-page file, each
                       replacing one page's content stream with a short one
                       (0.7 MB)
    updates-20         the same with 5 KB of drawing in each replaced
                       content stream, so that the sections are spread over
                       20 MB
    kind-chain-box     1,000 leaves under a chain of 100 page-tree nodes
                       (10 leaves and the next node in each) below a root
                       that gives /MediaBox [0 0 612 792], /Rotate 0 and
                       resources with a font; every node's /MediaBox names
                       one array of 100,000 numbers that begins with the
                       root's box numbers (0.83 MB)
    kind-chain-rotate  the same with every node's /Rotate naming that array
    kind-chain-resources
                       the same with every node's /Resources naming that
                       array (the root's resources show the pages' text)
    kind-chain-dict    the same with every node's /MediaBox naming one
                       dictionary of 50,000 entries (0.82 MB)
    shared-crop        2,000 leaves under the root, each one's /CropBox
                       naming one array of 110,000 numbers (0.92 MB)
    deep-chain-250     kind-chain-box with a chain of 250 nodes (4 leaves
                       and the next node in each)
Every leaf of these six draws "Leaf N" (N from 1 in page order).
"""
import os
import random
import sys
import zlib


def write_pdf(path, objects, root=1, xref=True):
    """objects: list of (number, bytes of the body between "obj" and "endobj")."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num, body in objects:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    size = max(offsets) + 1
    if xref:
        start = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, start)
    else:
        # No table: startxref names an offset past the end of the file.
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, len(out) + 100000)
    with open(path + ".part", "wb") as f:
        f.write(out)
    os.replace(path + ".part", path)
    return len(out)


def page_tree(pages, first_page):
    """Catalog 1, page tree 2 over the pages numbered first_page, first_page + 2, ..."""
    kids = b" ".join(b"%d 0 R" % (first_page + 2 * i) for i in range(pages))
    return [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages))]


def content(text, extra=b""):
    data = b"BT /F1 24 Tf 72 720 Td (%s) Tj ET\n0 0 m 200 200 l S\n" % text + extra
    return b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)


def helvetica(num):
    return (num, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")


def stray_fonts(junk=True):
    # The content streams come first, then the fonts, then the pages with
    # their large resource dictionaries: a search from a font for the next
    # "stream" keyword runs across all the pages to the end of the file.
    pages, fonts = 50, 1000
    first_page, first_font = 3, 3 + 2 * pages
    objs, fontobjs = page_tree(pages, first_page), []
    for i in range(fonts):
        stray = b" junk" if junk else b""
        fontobjs.append((first_font + i, b"<< /Type /Font /Subtype /Type1%s /BaseFont /Helvetica >>" % stray))
    font_dict = b" ".join(b"/Fs%d %d 0 R" % (i + 1, first_font + i) for i in range(fonts))
    streams, pageobjs = [], []
    for p in range(pages):
        num = first_page + 2 * p
        pageobjs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
                              b"/Contents %d 0 R >>" % (font_dict, num + 1)))
        used = b"".join(b"BT /Fs%d 12 Tf 72 %d Td (Font %d) Tj ET\n" % (f, 600 - 20 * k, f)
                        for k, f in enumerate(range(1 + p * 20, 1 + p * 20 + 20)))
        streams.append((num + 1, content(b"Page %d" % (p + 1), used)))
    return objs + streams + fontobjs + pageobjs, pages, True


def strings(target, closed=False):
    # Pages first: once a string opens and never closes, nothing after it may
    # hold a ")" (the pages' text would close it).
    pages = 3
    objs = page_tree(pages, 3)
    for p in range(pages):
        num = 3 + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (num + 1)))
        data = b"0 0 m %d 300 l S\n" % (100 * (p + 1))
        objs.append((num + 1, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)))
    num, size = 3 + 2 * pages, 600
    close = b")" if closed else b""
    while size < target:
        body = (b"<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (note %d of the reviewer, "
                b"left unfinished%s /F 4 >>" % (num, close))
        objs.append((num, body))
        size += len(body) + len(b"%d 0 obj\n\nendobj\n" % num)
        num += 1
    return objs, pages, False


def open_strings_pages():
    # A valid table; each page needs an annotation whose string never
    # closes.  The annotations come last, after every page and content
    # stream, so each one's string runs to the end of the file.
    pages = 500
    first_page, first_annot = 3, 3 + 2 * pages
    filler = b" and the reviewer went on" * 60
    objs = page_tree(pages, first_page)
    annots = []
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [%d 0 R] /Contents %d 0 R >>"
                          % (first_annot + p, num + 1)))
        data = b"0 0 m %d 300 l S\n" % (p + 1)
        objs.append((num + 1, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)))
        annots.append((first_annot + p, b"<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (note on page %d%s, "
                                        b"left unfinished /F 4 >>" % (p + 1, filler)))
    return objs + annots, pages, True


def unended_streams():
    # 1,000 form streams, 10 on each of 100 pages, whose /Length is 3 and
    # whose data runs into "endobj" with no "endstream".
    pages, forms = 100, 10
    first_page, first_form = 3, 3 + 2 * pages
    objs = page_tree(pages, first_page)
    draw = b"".join(b"%d %d m %d %d l S\n" % (i, 2 * i, 3 * i, 4 * i) for i in range(40))
    for p in range(pages):
        num = first_page + 2 * p
        names = b" ".join(b"/X%d %d 0 R" % (k, first_form + p * forms + k) for k in range(forms))
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << %s >> >> "
                          b"/Contents %d 0 R >>" % (names, num + 1)))
        data = b"".join(b"/X%d Do\n" % k for k in range(forms))
        objs.append((num + 1, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)))
        for k in range(forms):
            objs.append((first_form + p * forms + k, b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length 3 >>\n"
                                                     b"stream\n%% form %d\n%s" % (p * forms + k, draw)))
    return objs, pages, True


def deep_nesting():
    pages, array_depth, dict_depth, inline_depth = 12, 20000, 5000, 2000
    first_page, first_deep = 3, 3 + 2 * pages
    objs = page_tree(pages, first_page)
    objs.append(helvetica(first_deep + 2 * pages))
    font = first_deep + 2 * pages
    for p in range(pages):
        num = first_page + 2 * p
        inline = b" /PieceInfo << /Deep %s0%s >>" % (b"[" * inline_depth, b"]" * inline_depth) if p == 0 else b""
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                          b"/Properties << /A %d 0 R /D %d 0 R >> >> /Contents %d 0 R%s >>"
                          % (font, first_deep + 2 * p, first_deep + 2 * p + 1, num + 1, inline)))
        objs.append((num + 1, content(b"Page %d" % (p + 1))))
        objs.append((first_deep + 2 * p, b"[" * array_depth + b"%d" % p + b"]" * array_depth))
        objs.append((first_deep + 2 * p + 1, b"<< /K " * dict_depth + b"%d" % p + b" >>" * dict_depth))
    return objs, pages, True


def tiny_objects():
    pages, count = 4, 100000
    first_page, first_array = 3, 3 + 2 * pages
    font = first_array + pages
    first_tiny = font + 1
    objs = page_tree(pages, first_page)
    objs.append(helvetica(font))
    per = count // pages
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                          b"/Properties << /Many %d 0 R >> >> /Contents %d 0 R >>" % (font, first_array + p, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1))))
        refs = b" ".join(b"%d 0 R" % (first_tiny + p * per + i) for i in range(per))
        objs.append((first_array + p, b"[" + refs + b"]"))
    for i in range(count):
        objs.append((first_tiny + i, b"%d" % i))
    return objs, pages, True


def ref_chain():
    count = 100000
    first = 6
    objs = page_tree(1, 3)
    objs.append((3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
                    b"/Properties << /Chain %d 0 R >> >> /Contents 4 0 R >>" % first))
    objs.append((4, content(b"Page 1")))
    objs.append(helvetica(5))
    for i in range(count):
        nxt = b" /Next %d 0 R" % (first + i + 1) if i + 1 < count else b""
        objs.append((first + i, b"<< /N %d%s >>" % (i, nxt)))
    return objs, 1, True


def long_tokens():
    pages, name_len, digits = 10, 30000, 20000
    rnd = random.Random(5)
    first_page, first_font = 3, 3 + 2 * pages
    objs = page_tree(pages, first_page)
    for p in range(pages):
        num = first_page + 2 * p
        key = bytes(rnd.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") for _ in range(name_len))
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R /%s %d 0 R >> >> "
                          b"/Contents %d 0 R >>" % (first_font + p, key, first_font + p, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1))))
        base = b"#41" * 1000 + bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(name_len - 3000))
        big = b"".join(b"%d" % rnd.randrange(10) for _ in range(digits))
        real = b"0." + b"".join(b"%d" % rnd.randrange(10) for _ in range(digits))
        objs.append((first_font + p, b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 32 /LastChar 34 "
                                     b"/Widths [1%s -%s 500] >>" % (base, big, real)))
    return objs, pages, True


def searched_streams():
    pages, data_len = 8, 124 * 1024
    rnd = random.Random(6)
    first_page, first_image = 3, 3 + 2 * pages
    wrong_length = first_image + pages  # holds a number that is not the length
    objs = page_tree(pages, first_page)
    objs.append(helvetica(wrong_length + 1))
    objs.append((wrong_length, b"1000"))
    lengths = [b"5", b"%d" % (10 * data_len * pages), b"0", b"%d 0 R" % (wrong_length + 2), b"%d 0 R" % wrong_length,
               b"%d" % (data_len - 1000), b"%d" % (data_len + 1000), b"-7"]
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                          b"/XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>" % (wrong_length + 1, first_image + p, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1), b"q 256 0 0 256 72 300 cm /Im1 Do Q\n")))
        while True:
            data = rnd.randbytes(data_len)
            if b"endstream" not in data and b"endobj" not in data:
                break
        objs.append((first_image + p, b"<< /Type /XObject /Subtype /Image /Width 256 /Height 170 /ColorSpace /DeviceRGB "
                                      b"/BitsPerComponent 8 /Length %s >>\nstream\n%s\nendstream" % (lengths[p], data)))
    return objs, pages, True


def flate_bomb_pages():
    # One form XObject drawn by every page: /Length 4 is wrong, so the end of
    # its data must be searched for, and the data inflates to 256 MB of zero
    # bytes (white space: an empty drawing).
    pages, inflated = 50, 256 << 20
    first_page = 3
    form, font = 3 + 2 * pages, 4 + 2 * pages
    z = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    data = b"".join(z.compress(chunk) for _ in range(inflated >> 20)) + z.flush()
    assert b"endstream" not in data and b"endobj" not in data and b" obj" not in data
    objs = page_tree(pages, first_page)
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                          b"/XObject << /X1 %d 0 R >> >> /Contents %d 0 R >>" % (font, form, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1), b"/X1 Do\n")))
    objs.append((form, b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /FlateDecode /Length 4 >>\n"
                       b"stream\n%s\nendstream" % data))
    objs.append(helvetica(font))
    return objs, pages, True


def unread_object_pages():
    # One object that does not read as a value (900,000 "[" that never
    # close, ended by "endobj"), named by the resources of all 50 pages; the
    # pages, their content and the font follow it.
    pages, depth = 50, 900000
    bad = 3
    first_page = 4
    font = first_page + 2 * pages
    objs = page_tree(pages, first_page)
    objs.append((bad, b"[" * depth))
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                          b"/Properties << /A %d 0 R >> >> /Contents %d 0 R >>" % (font, bad, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1))))
    objs.append(helvetica(font))
    return objs, pages, True


def updates(sections, drawing):
    """A 10-page file followed by `sections` update sections, each replacing
    the content stream of the next page (in turn) with one that shows the
    page and its revision ("Page 3.4003") and draws `drawing` bytes of lines.  Every section has its own
    table (one row), trailer (/Prev to the section before) and startxref."""
    pages = 10
    first_page = 3
    font = first_page + 2 * pages
    objs = page_tree(pages, first_page)
    for p in range(pages):
        num = first_page + 2 * p
        objs.append((num, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                          b"/Contents %d 0 R >>" % (font, num + 1)))
        objs.append((num + 1, content(b"Page %d" % (p + 1))))
    objs.append(helvetica(font))
    path = bytearray(b"".join(b"%d %d m %d %d l\n" % (i % 500, i % 700, (3 * i) % 500, (7 * i) % 700)
                              for i in range(drawing // 10 + 1))[:drawing])
    if drawing:
        path[-1:] = b"\n"
    return objs, pages, (sections, bytes(path), font + 1)


def write_updates(path, objs, sections, drawing, size):
    """Writes objs as a file with a table, then the update sections."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num, body in objs:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    prev = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev)
    for s in range(sections):
        page = s % 10
        num = 4 + 2 * page
        data = b"BT /F1 24 Tf (Page %d.%d) Tj ET\n%s" % (page + 1, s + 1, drawing)
        at = len(out)
        out += b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (num, len(data), data)
        start = len(out)
        out += b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
            num, at, size, prev, start)
        prev = start
    with open(path + ".part", "wb") as f:
        f.write(out)
    os.replace(path + ".part", path)
    return len(out)


def big_value(kind, rnd):
    """The shared value the nodes or leaves name: an array of 100,000
    numbers (110,000 small ones for "crop") beginning with 0 0 612 792, or a
    dictionary of 50,000 entries."""
    if kind == "dict":
        return b"<<" + b"".join(b" /K%d %d" % (i, rnd.randrange(1000)) for i in range(50000)) + b" >>"
    if kind == "crop":
        nums = [rnd.randrange(1000) for _ in range(110000 - 4)]
    else:
        nums = [rnd.randrange(100000) for _ in range(100000 - 4)]
    return b"[0 0 612 792 " + b" ".join(b"%d" % n for n in nums) + b"]"


def kind_chain(key, levels, kind="array"):
    """1,000 leaves under a chain of `levels` nodes below the root; every
    chain node's `key` names the shared value (object 3)."""
    leaves, per = 1000, 1000 // levels
    big, font = 3, 4
    first_node = 5
    first_leaf = first_node + levels
    rnd = random.Random(7)
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [%d 0 R] /Count %d /MediaBox [0 0 612 792] /Rotate 0 "
                b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (first_node, leaves, font)),
            (big, big_value(kind, rnd)), helvetica(font)]
    leaf = 0
    for k in range(levels):
        num = first_node + k
        last = k + 1 == levels
        mine = leaves - per * k if last else per
        kids = [first_leaf + 2 * (leaf + i) for i in range(mine)]
        refs = b" ".join(b"%d 0 R" % n for n in kids) + (b"" if last else b" %d 0 R" % (num + 1))
        objs.append((num, b"<< /Type /Pages /Parent %d 0 R /Kids [%s] /Count %d /%s %d 0 R >>" % (
            2 if k == 0 else num - 1, refs, leaves - per * k, key, big)))
        for n in kids:
            leaf += 1
            objs.append((n, b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (num, n + 1)))
            objs.append((n + 1, content(b"Leaf %d" % leaf)))
    return objs, leaves, True


def shared_crop():
    """2,000 leaves under the root, each one's /CropBox naming object 3."""
    leaves, big, font, first_leaf = 2000, 3, 4, 5
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> >>"
                % (b" ".join(b"%d 0 R" % (first_leaf + 2 * i) for i in range(leaves)), leaves, font)),
            (big, big_value("crop", random.Random(8))), helvetica(font)]
    for i in range(leaves):
        n = first_leaf + 2 * i
        objs.append((n, b"<< /Type /Page /Parent 2 0 R /CropBox %d 0 R /Contents %d 0 R >>" % (big, n + 1)))
        objs.append((n + 1, content(b"Leaf %d" % (i + 1))))
    return objs, leaves, True


FILES = {
    "stray-fonts": lambda: stray_fonts(True),
    "stray-fonts-clean": lambda: stray_fonts(False),
    "open-strings-0.5": lambda: strings(500000),
    "open-strings-1": lambda: strings(1000000),
    "closed-strings-1": lambda: strings(1000000, closed=True),
    "open-strings-pages": open_strings_pages,
    "deep-nesting": deep_nesting,
    "tiny-objects": tiny_objects,
    "ref-chain": ref_chain,
    "long-tokens": long_tokens,
    "searched-streams": searched_streams,
    "unended-streams": unended_streams,
    "flate-bomb-pages": flate_bomb_pages,
    "unread-object-pages": unread_object_pages,
    "updates-0.7": lambda: updates(4000, 0),
    "updates-20": lambda: updates(4000, 5000),
    "kind-chain-box": lambda: kind_chain(b"MediaBox", 100),
    "kind-chain-rotate": lambda: kind_chain(b"Rotate", 100),
    "kind-chain-resources": lambda: kind_chain(b"Resources", 100),
    "kind-chain-dict": lambda: kind_chain(b"MediaBox", 100, "dict"),
    "shared-crop": shared_crop,
    "deep-chain-250": lambda: kind_chain(b"MediaBox", 250),
}


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    outdir, names = sys.argv[1], sys.argv[2:] or list(FILES)
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        if name not in FILES:
            sys.exit("make_aimed: no file named %s" % name)
        objs, pages, xref = FILES[name]()
        out = os.path.join(outdir, name + ".pdf")
        if isinstance(xref, tuple):
            sections, drawing, size = xref
            size = write_updates(out, objs, sections, drawing, size)
        else:
            size = write_pdf(out, objs, xref=xref)
        print("%s\t%d\t%d" % (name, size, pages))


if __name__ == "__main__":
    main()
