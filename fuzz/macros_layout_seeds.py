#!/usr/bin/env python3
"""Writes the seeds of corpus/macros_layout (layout in macros_layout_entry.h):
texts with every macro, line ends, long words and blanks, over ordinary and
degenerate numbers (no leading, scaling 0, a turned matrix, huge and tiny
sizes, negative boxes).

Run from the work tree: python3 fuzz/macros_layout_seeds.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "macros_layout")


def seed(font, mode, render, switches, floats, ints, text, title=b"", author=b"", subject=b""):
    f = dict(x=100, y=500, w=200, h=100, leading=12, cs=0, ws=0, scale=100, a=1, b=0, c=0, d=1, size=10)
    f.update(floats)
    i = dict(x=10, y=10, w=0, h=0, rot=0, ox=0, oy=0, size=12, flags=0, link=0)
    i.update(ints)
    head = bytes([font, mode, render, switches])
    head += struct.pack("<13f", f["x"], f["y"], f["w"], f["h"], f["leading"], f["cs"], f["ws"], f["scale"],
                        f["a"], f["b"], f["c"], f["d"], f["size"])
    head += struct.pack("<10i", i["x"], i["y"], i["w"], i["h"], i["rot"], i["ox"], i["oy"], i["size"], i["flags"],
                        i["link"])
    assert len(head) == 96
    body = text
    if title or author or subject:
        body += b"\0" + title + b"\0" + author + b"\0" + subject
    return head + body


MACROS = b"Page \\p of \\c \\T \\A \\S \\d \\D \\t \\f \\F \\\\ \\n \\h \\H \\b[0007] \\B[12] \\P+3 \\P05-2 \\P7 \\x \\"
WORDS = b"the quick brown fox jumps over the lazy dog " * 6


def seeds():
    s = {}
    s["macros_left.bin"] = seed(0, 0, 0, 0x20, {}, {}, MACROS, b"Title", b"Author", b"Subject")
    s["justify_words.bin"] = seed(1, 3, 0, 0x04 | 0x08 | 0x20, {"w": 150, "h": 60}, {"w": 150, "h": 60, "flags": 0x10},
                                  WORDS)
    s["fulljustify_lines.bin"] = seed(2, 4, 0, 0x40, {"ws": 3, "cs": 1}, {}, b"a b\r\nc  d\n\ne\rf g h\n")
    s["right_turned.bin"] = seed(3, 1, 1, 0x01 | 0x10 | 0x20, {"a": 0, "b": 1, "c": -1, "d": 0},
                                 {"rot": 90, "flags": 2, "link": 1}, b"right\naligned text")
    s["center_scaled.bin"] = seed(1, 2, 2, 0x02 | 0x20, {"scale": 250}, {"rot": -45, "flags": 1, "link": 2},
                                  b"centred " * 10)
    s["no_leading.bin"] = seed(0, 0, 0, 0x04, {"leading": 0}, {}, WORDS)
    s["scaling_zero.bin"] = seed(0, 3, 0, 0x02, {"scale": 0}, {}, WORDS)
    s["huge_numbers.bin"] = seed(1, 4, 0, 0x01 | 0x02 | 0x04 | 0x40 | 0x20,
                                 {"w": 3e38, "h": 3e38, "leading": 1e-30, "cs": 3e38, "ws": -3e38, "scale": 1e30,
                                  "a": 1e20, "size": 3e38},
                                 {"w": 2**31 - 1, "h": 2**31 - 1, "size": 2**31 - 1, "rot": -2**31, "ox": 2**31 - 1},
                                 WORDS)
    s["tiny_box.bin"] = seed(2, 0, 0, 0x08 | 0x20, {"w": 0.001, "h": 1e-10}, {"w": 1, "h": 1, "size": 1},
                             b"abcdefghijklmnopqrstuvwxyz")
    s["negative_box.bin"] = seed(0, 1, 0, 0x20, {"w": -100, "h": -50}, {"x": -5, "y": -9, "w": -10, "h": -10},
                                 b"x y z")
    s["no_font.bin"] = seed(6, 2, 0, 0x20, {}, {"x": -1, "y": -1}, b"\\p \\c missing font")
    s["symbol_font.bin"] = seed(4, 4, 7, 0x20 | 0x08, {}, {"w": 40, "flags": 0x11}, b"\xa0\xb0 \xc0 \xd0" * 20)
    s["utf16_title.bin"] = seed(5, 0, 0, 0x20, {}, {}, b"\\T|\\A|\\S", b"\xfe\xff\x01\x41\x42", b"(paren", b")")
    s["bates_long.bin"] = seed(0, 0, 0, 0, {}, {}, b"\\b[" + b"9" * 40 + b"] \\P" + b"9" * 30 + b"+" + b"9" * 30)
    s["one_line.bin"] = seed(1, 0, 0, 0, {"w": 0, "h": 0}, {}, b"shown as one line at the point")
    return s


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
