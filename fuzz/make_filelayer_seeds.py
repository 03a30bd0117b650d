#!/usr/bin/env python3
"""Writes the seeds of the file layer's fuzz targets (run in this folder).

(the document target takes the test fixtures as its seeds, in place:
tests/fixtures/pdf, tests/fixtures/filelayer and its crypt folder)
corpus/filelayer_parser:  object texts (strings, names, numbers, nesting,
                          streams, inline images)
corpus/filelayer_filters: filter chains with predictors (layout in
                          filelayer_filters_entry.h)
"""
import base64
import glob
import os
import shutil
import zlib

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "tests", "fixtures")


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def parser_seeds():
    out = os.path.join(here, "corpus", "filelayer_parser")
    texts = {
        "strings": b"(a(b)c\\n\\101\\\r\n) <48656c6c6f> <414> (\\0)",
        "names": b"/Name /A#20B /#41#42 / /A#2",
        "numbers": b"1 -2 +3 4.5 -.5 4294967296 --5 1.2.3",
        "nesting": b"[1 [2 [3 << /K [4 5 0 R] >> ] ] ] << /A << /B << /C null >> >> >>",
        "refs": b"1 0 R 2 5 R [3 0 R] << /X 4 0 R >>",
        "stream": b"<< /Length 3 >>\nstream\nabc\nendstream\n",
        "inline": b"BI /W 1 /H 1 /BPC 8 ID \x00 EI Q",
        "comments": b"% c\n1 % d\r2",
        "keywords": b"true false null obj endobj R xref trailer startxref",
    }
    for name, text in texts.items():
        write(out, name, text)


def filters_seeds():
    out = os.path.join(here, "corpus", "filelayer_filters")
    names = ["FlateDecode", "LZWDecode", "ASCII85Decode", "ASCIIHexDecode", "RunLengthDecode"]

    def header(filters, pred=1, cols=1, colors=1, bits=8, early=1):
        b = bytearray(9)
        b[0] = len(filters) - 1
        for i, f in enumerate(filters):
            b[1 + i] = names.index(f)
        b[4], b[5], b[6], b[7], b[8] = pred, cols, colors, bits, early
        return bytes(b)

    text = b"Hello, filters! " * 8
    write(out, "flate", header(["FlateDecode"]) + zlib.compress(text))
    write(out, "lzw", header(["LZWDecode"]) + b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01")
    write(out, "a85", header(["ASCII85Decode"]) + base64.a85encode(text) + b"~>")
    write(out, "ahx", header(["ASCIIHexDecode"]) + text.hex().encode() + b">")
    write(out, "rl", header(["RunLengthDecode"]) + b"\x02abc\xfdx\x80")
    rows = b"".join(bytes([2]) + bytes(range(i, i + 4)) for i in range(8))
    write(out, "png_up", header(["FlateDecode"], 12, 4) + zlib.compress(rows))
    rows = b"".join(bytes([i % 5]) + bytes(range(i, i + 6)) for i in range(8))
    write(out, "png_mixed", header(["FlateDecode"], 15, 2, 3) + zlib.compress(rows))
    write(out, "tiff8", header(["FlateDecode"], 2, 2, 3) + zlib.compress(bytes(range(48))))
    write(out, "tiff4", header(["FlateDecode"], 2, 4, 1, 4) + zlib.compress(bytes(range(32))))
    write(out, "flate_a85", header(["FlateDecode", "ASCII85Decode"]) +
          zlib.compress(base64.a85encode(text) + b"~>"))


if __name__ == "__main__":
    parser_seeds()
    filters_seeds()
