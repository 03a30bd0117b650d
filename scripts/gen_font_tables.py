#!/usr/bin/env python3
"""Generates the font data tables of engine/fonts/data from sources on a
Debian machine:

  - the glyph list from /usr/share/aglfn/glyphlist.txt (package aglfn),
  - the built-in encodings from Python's cp1252 and mac_roman codecs and
    iconv's IBM1047,
  - the widths of the 14 standard fonts from the metric-compatible URW base-35
    AFM files (package fonts-urw-base35).

Run from the repository root: python3 scripts/gen_font_tables.py
"""
import os
import subprocess
import sys

AGL = "/usr/share/aglfn/glyphlist.txt"
URW = "/usr/share/fonts/type1/urw-base35"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "fonts", "data")

# Names that carry two Unicode values: the value their by-name row keeps,
# then the second value that the by-value table also gives to the name.
DUALS = {
    "Delta": (0x0394, 0x2206), "Omega": (0x03A9, 0x2126), "Scedilla": (0x015E, 0xF6C1),
    "Tcommaaccent": (0x0162, 0x021A), "fraction": (0x2044, 0x2215), "hyphen": (0x002D, 0x00AD),
    "macron": (0x00AF, 0x02C9), "mu": (0x03BC, 0x00B5), "periodcentered": (0x00B7, 0x2219),
    "scedilla": (0x015F, 0xF6C2), "space": (0x0020, 0x00A0), "tcommaaccent": (0x0163, 0x021B),
}

CORE = [  # row order of the core-font table
    ("Courier-Bold", "NimbusMonoPS-Bold"), ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"), ("Courier", "NimbusMonoPS-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"), ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Helvetica-Oblique", "NimbusSans-Italic"), ("Helvetica", "NimbusSans-Regular"),
    ("Symbol", "StandardSymbolsPS"), ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"), ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-Roman", "NimbusRoman-Regular"), ("ZapfDingbats", "D050000L"),
]


def read_afm(path):
    """[(code, wx, name)] of the character metrics of an AFM file."""
    rows = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            code, wx, name = -1, 0, None
            for part in line.split(";"):
                t = part.split()
                if len(t) >= 2 and t[0] == "C":
                    code = int(t[1])
                elif len(t) >= 2 and t[0] == "WX":
                    wx = int(t[1])
                elif len(t) >= 2 and t[0] == "N":
                    name = t[1]
            rows.append((code, wx, name))
    return rows


def glyph_list(preferred):
    by_name = {}
    for line in open(AGL, encoding="ascii"):
        if line.startswith("#") or ";" not in line:
            continue
        name, codes = line.strip().split(";")
        codes = codes.split()
        if len(codes) != 1:
            continue  # sequences of several values have no 16-bit row
        value = int(codes[0], 16)
        if value > 0xFFFF:
            continue
        by_name[name] = value
    for name, (value, _) in DUALS.items():
        by_name[name] = value
    pairs = [(v, n) for n, v in by_name.items()] + [(second, n) for n, (_, second) in DUALS.items()]
    # One name per value, so that a search by value has one answer: a name
    # with two values first, then a name of the standard fonts' encodings,
    # then the shortest, then the first in byte order.
    best = {}
    for value, name in pairs:
        key = (0 if name in DUALS else 1, 0 if name in preferred else 1, len(name), name.encode())
        if value not in best or key < best[value][0]:
            best[value] = (key, name)
    by_value = sorted((v, k[1]) for v, k in best.items())
    return sorted(by_name.items(), key=lambda r: r[0].encode()), by_value


def decode_byte(codec, c):
    """Unicode value of one byte in a code page (Python's codecs, else iconv)."""
    try:
        return ord(bytes([c]).decode(codec))
    except UnicodeDecodeError:
        return None
    except LookupError:
        r = subprocess.run(["iconv", "-f", codec, "-t", "UTF-16BE"], input=bytes([c]),
                           capture_output=True)
        if r.returncode != 0 or len(r.stdout) != 2:
            return None
        return int.from_bytes(r.stdout, "big")


def c_str(s):
    return "nullptr" if s is None else '"' + s + '"'


def main():
    afms = {pdf: read_afm(os.path.join(URW, urw + ".afm")) for pdf, urw in CORE}
    preferred = set()
    for pdf in ("Helvetica", "Times-Roman", "Courier"):
        preferred.update(n for _, _, n in afms[pdf] if n)
    names, values = glyph_list(preferred)
    name_of = dict((v, n) for v, n in values)
    value_of = dict(names)

    def enc_from_codec(codec, lo, hi):
        out = [None] * 256
        for c in range(lo, hi + 1):
            u = decode_byte(codec, c)
            if u is None:
                continue
            if u < 0x20 or 0x7F <= u < 0xA0:
                continue
            out[c] = name_of.get(u)
        return out

    winansi = enc_from_codec("cp1252", 32, 255)
    for c in (127, 129, 141, 143, 144, 157):
        winansi[c] = "bullet"
    macroman = enc_from_codec("mac_roman", 32, 255)
    for c in (127, 173, 176, 178, 179, 182, 183, 184, 185, 186, 189, 195, 197, 198, 215, 240):
        macroman[c] = None
    macroman[202] = "space"
    macroman[219] = "currency"
    ebcdic = enc_from_codec("IBM1047", 64, 254)
    ebcdic[64] = ebcdic[65] = "space"
    ebcdic[96] = "minus"
    ebcdic[160] = "mu"
    ebcdic[179] = "dotaccent"
    ebcdic[202] = "hyphen"
    for vec in (winansi, macroman, ebcdic):
        for n in vec:
            assert n is None or n in value_of, n

    os.makedirs(OUT, exist_ok=True)
    hdr = "// Generated by scripts/gen_font_tables.py; do not edit.\n"
    with open(os.path.join(OUT, "glyphlist.inc"), "w") as f:
        f.write(hdr)
        f.write("static const GlyphRow kGlyphByName[%d] = {\n" % len(names))
        for n, v in names:
            f.write("    {0x%04X, \"%s\"},\n" % (v, n))
        f.write("};\nstatic const GlyphRow kGlyphByUnicode[%d] = {\n" % len(values))
        for v, n in values:
            f.write("    {0x%04X, \"%s\"},\n" % (v, n))
        f.write("};\n")
    with open(os.path.join(OUT, "encodings.inc"), "w") as f:
        f.write(hdr)
        for ident, vec in (("kWinAnsiNames", winansi), ("kMacRomanNames", macroman), ("kEbcdicNames", ebcdic)):
            f.write("static const char* const %s[256] = {\n" % ident)
            for i in range(0, 256, 8):
                f.write("    " + ", ".join(c_str(n) for n in vec[i:i + 8]) + ",\n")
            f.write("};\n")
    with open(os.path.join(OUT, "core14_widths.inc"), "w") as f:
        f.write(hdr)
        f.write("static const int16_t kCore14Widths[14][256] = {\n")
        for pdf, urw in CORE:
            rows = afms[pdf]
            wx = {n: w for _, w, n in rows if n}
            space = wx["space"]
            widths = [space] * 256
            if pdf in ("Symbol", "ZapfDingbats"):
                for code, w, _ in rows:
                    if 0 <= code <= 255:
                        widths[code] = w
            else:
                for c in range(32, 256):
                    n = winansi[c]
                    if n is None or n not in wx:
                        sys.exit("%s lacks %s" % (urw, n))
                    widths[c] = wx[n]
            f.write("    {  // %s from %s\n" % (pdf, urw))
            for i in range(0, 256, 16):
                f.write("     " + "".join(" %d," % w for w in widths[i:i + 16]) + "\n")
            f.write("    },\n")
        f.write("};\n")
    print("glyph list: %d names, %d values" % (len(names), len(values)))


if __name__ == "__main__":
    main()
