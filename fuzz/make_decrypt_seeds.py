#!/usr/bin/env python3
"""Writes the seeds of fuzz/corpus/filelayer_decrypt from the encrypted test
fixtures (layout in filelayer_decrypt_entry.h): the /Encrypt fields, the
first /ID element, the right passwords and the first encrypted stream of each
file, plus a few hand-made cases.  Run once; the output is committed."""
import os, re, struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "filelayer_decrypt")
FIX = os.path.join(HERE, "..", "tests", "fixtures", "filelayer", "crypt")

FILES = {
    "rc4_40.pdf": ("owner40", "user40"),
    "rc4_128.pdf": ("owner128", "user128"),
    "v4_rc4.pdf": ("ownerv4", "userv4"),
    "aes128.pdf": ("owneraes", "useraes"),
    "aes128_raw.pdf": ("owneraes", "useraes"),
    "aes128_clear_meta.pdf": ("ownermeta", "usermeta"),
    "aes128_empty_user.pdf": ("ownerempty", ""),
}


def counted(b):
    b = b[:63]
    return bytes([len(b)]) + b


def seed(flags, v, r, length, p, cf_length, refill, o, u, fid, owner, user, cipher):
    return (bytes([flags & 255, v & 255, r & 255]) + struct.pack("<h", length) +
            struct.pack("<i", p) + bytes([cf_length & 255, refill & 255]) +
            counted(o) + counted(u) + counted(fid) + counted(owner) + counted(user) + cipher)


def num(d, key, default=None):
    m = re.search(rb"/" + key + rb" (-?\d+)", d)
    return int(m.group(1)) if m else default


def main():
    os.makedirs(OUT, exist_ok=True)
    n = 0
    for name, (owner, user) in sorted(FILES.items()):
        data = open(os.path.join(FIX, name), "rb").read()
        enc_num = int(re.search(rb"/Encrypt (\d+) 0 R", data).group(1))
        d = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % enc_num, data, re.S).group(1)
        o = bytes.fromhex(re.search(rb"/O <([0-9a-f]+)>", d).group(1).decode())
        u = bytes.fromhex(re.search(rb"/U <([0-9a-f]+)>", d).group(1).decode())
        fid = bytes.fromhex(re.search(rb"/ID \[<([0-9a-f]+)>", data).group(1).decode())
        v, r, p = num(d, rb"V"), num(d, rb"R"), num(d, rb"P")
        length = num(d, rb"Length", 40)
        m = re.search(rb"/CFM /(\w+)", d)
        method = {b"V2": 0, b"AESV2": 1}.get(m.group(1), 2) if m else 3
        cf = re.search(rb"/StdCF << [^>]*/Length (\d+)", d)
        cf_length = int(cf.group(1)) if cf else -128
        flags = method | (0x04 if b"/EncryptMetadata false" in d else 0)
        s = re.search(rb"/Length (\d+)[^>]*>>\s*stream\r?\n", data)
        start = s.end()
        cipher = data[start:start + min(int(s.group(1)), 600)]
        for who, extra in (("user", 0x10), ("owner", 0x08)):
            with open(os.path.join(OUT, "%s_%s" % (name[:-4], who)), "wb") as f:
                f.write(seed(flags | extra, v, r, length, p, cf_length, 0, o, u, fid,
                             owner.encode(), user.encode(), cipher))
            n += 1
    # Hand-made: AES-256 refused, short O, odd refills, a 16-byte string.
    hand = {
        "aes256": seed(1, 5, 6, 256, -4, 32, 16, b"\0" * 48, b"\0" * 48, b"id", b"", b"", b"\1" * 32),
        "short_o": seed(0, 2, 3, 128, -4, -128, 7, b"\0" * 31, b"\0" * 32, b"", b"a", b"b", b"\2" * 40),
        "iv_only": seed(1, 4, 4, 128, -4, 16, 1, b"\3" * 32, b"\4" * 32, b"x" * 40, b"", b"", b"\5" * 16),
        "p_real": seed(0x20, 2, 3, 40, -4, -128, 3, b"\6" * 32, b"\7" * 32, b"", b"", b"", b"abc"),
    }
    for k, b in hand.items():
        with open(os.path.join(OUT, k), "wb") as f:
            f.write(b)
        n += 1
    print("wrote %d seeds" % n)


if __name__ == "__main__":
    main()
