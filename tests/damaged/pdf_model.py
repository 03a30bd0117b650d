"""A small PDF object model for making damaged files on purpose.

Reads a well-formed file (a classic cross-reference table or a
cross-reference stream with object streams, as qpdf writes them) into a list
of top-level objects in file order plus the compressed entries, and writes
such a model back with fresh offsets.  The writer takes the damage: bytes to
insert before an object and rows whose recorded offset lies.  Standard
library only.
"""

import re
import zlib

WS = frozenset(b" \t\r\n\f\0")
DELIM = frozenset(b"()<>[]{}/%")


class Ref:
    __slots__ = ("num", "gen")

    def __init__(self, num, gen=0):
        self.num, self.gen = num, gen

    def __eq__(self, other):
        return isinstance(other, Ref) and (self.num, self.gen) == (other.num, other.gen)

    def __hash__(self):
        return hash((self.num, self.gen))

    def __repr__(self):
        return "%d %d R" % (self.num, self.gen)


class Name(str):
    pass


class PdfString(bytes):
    pass


class ParseError(Exception):
    pass


def skip_ws(d, i):
    n = len(d)
    while i < n:
        c = d[i]
        if c in WS:
            i += 1
        elif c == 0x25:
            while i < n and d[i] not in (10, 13):
                i += 1
        else:
            break
    return i


_NUM = re.compile(rb"[+-]?(\d+\.?\d*|\.\d+)")
_INT = re.compile(rb"\d+")


def _token_end(d, i):
    n = len(d)
    while i < n and d[i] not in WS and d[i] not in DELIM:
        i += 1
    return i


def parse(d, i=0, depth=0):
    """Parses one value at d[i:]; returns (value, position after it)."""
    if depth > 100:
        raise ParseError("nested too deep")
    i = skip_ws(d, i)
    if i >= len(d):
        raise ParseError("end of data")
    c = d[i]
    if d.startswith(b"<<", i):
        i += 2
        out = {}
        while True:
            i = skip_ws(d, i)
            if i >= len(d):
                raise ParseError("dictionary not closed")
            if d.startswith(b">>", i):
                return out, i + 2
            key, i = parse(d, i, depth + 1)
            if not isinstance(key, Name):
                raise ParseError("dictionary key is not a name")
            j = skip_ws(d, i)
            if d.startswith(b">>", j):
                out[str(key)] = None
                continue
            val, i = parse(d, i, depth + 1)
            out[str(key)] = val
    if c == 0x5B:  # [
        i += 1
        out = []
        while True:
            i = skip_ws(d, i)
            if i >= len(d):
                raise ParseError("array not closed")
            if d[i] == 0x5D:
                return out, i + 1
            val, i = parse(d, i, depth + 1)
            out.append(val)
    if c == 0x2F:  # /
        j = _token_end(d, i + 1)
        return Name(d[i + 1:j].decode("latin-1")), j
    if c == 0x28:  # (
        level, j, buf = 1, i + 1, bytearray()
        while j < len(d):
            ch = d[j]
            if ch == 0x5C:
                buf += d[j:j + 2]
                j += 2
                continue
            if ch == 0x28:
                level += 1
            elif ch == 0x29:
                level -= 1
                if level == 0:
                    return PdfString(bytes(buf)), j + 1
            buf.append(ch)
            j += 1
        raise ParseError("string not closed")
    if c == 0x3C:  # <hex>
        j = d.find(b">", i)
        if j < 0:
            raise ParseError("hex string not closed")
        hx = re.sub(rb"\s", b"", d[i + 1:j])
        if len(hx) % 2:
            hx += b"0"
        return PdfString(bytes.fromhex(hx.decode())), j + 1
    m = _NUM.match(d, i)
    if m:
        text = m.group(0)
        if b"." not in text:
            # An integer may start a reference "n g R".
            j = skip_ws(d, m.end())
            m2 = _INT.match(d, j)
            if m2:
                k = skip_ws(d, m2.end())
                if d.startswith(b"R", k) and _token_end(d, k) == k + 1:
                    return Ref(int(text), int(m2.group(0))), k + 1
            return int(text), m.end()
        return float(text), m.end()
    j = _token_end(d, i)
    word = d[i:j]
    if word == b"true":
        return True, j
    if word == b"false":
        return False, j
    if word == b"null":
        return None, j
    raise ParseError("unexpected %r at %d" % (d[i:i + 12], i))


def ser(v):
    """Writes a value back as PDF text."""
    if v is None:
        return b"null"
    if v is True:
        return b"true"
    if v is False:
        return b"false"
    if isinstance(v, Ref):
        return b"%d %d R" % (v.num, v.gen)
    if isinstance(v, Name):
        return b"/" + v.encode("latin-1")
    if isinstance(v, PdfString) or isinstance(v, bytes):
        return b"<" + bytes(v).hex().encode() + b">"
    if isinstance(v, int):
        return b"%d" % v
    if isinstance(v, float):
        return ("%.6f" % v).rstrip("0").rstrip(".").encode()
    if isinstance(v, list):
        return b"[" + b" ".join(ser(x) for x in v) + b"]"
    if isinstance(v, dict):
        return b"<< " + b" ".join(b"/" + k.encode("latin-1") + b" " + ser(x) for k, x in v.items()) + b" >>"
    raise TypeError(type(v))


def split_stream(body):
    """(dictionary text, data, rest) of a stream object's body, or None."""
    try:
        _, end = parse(body, 0)
    except ParseError:
        return None
    j = skip_ws(body, end)
    if not body.startswith(b"stream", j):
        return None
    k = j + 6
    if body.startswith(b"\r\n", k):
        k += 2
    elif body[k:k + 1] in (b"\n", b"\r"):
        k += 1
    e = body.rfind(b"endstream")
    if e < k:
        return None
    data = body[k:e]
    if data.endswith(b"\r\n"):
        data = data[:-2]
    elif data.endswith(b"\n") or data.endswith(b"\r"):
        data = data[:-1]
    return body[:end], data, body[e:]


def png_unpredict(data, columns):
    rows, prev, out = [], bytearray(columns), bytearray()
    step = columns + 1
    for r in range(0, len(data), step):
        ft, row = data[r], bytearray(data[r + 1:r + step])
        for x in range(len(row)):
            left = row[x - 1] if x else 0
            up = prev[x]
            ul = prev[x - 1] if x else 0
            if ft == 1:
                row[x] = (row[x] + left) & 255
            elif ft == 2:
                row[x] = (row[x] + up) & 255
            elif ft == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif ft == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
                row[x] = (row[x] + pred) & 255
        out += row
        prev = row
    return bytes(out)


def decode_stream(dct, data):
    filt = dct.get("Filter")
    if isinstance(filt, list):
        filt = filt[0] if filt else None
    if filt == "FlateDecode":
        data = zlib.decompress(data)
        parms = dct.get("DecodeParms") or {}
        if isinstance(parms, list):
            parms = parms[0] or {}
        if parms.get("Predictor", 1) >= 10:
            data = png_unpredict(data, parms.get("Columns", 1))
    elif filt is not None:
        raise ParseError("filter %s not handled" % filt)
    return data


class Doc:
    """Top-level objects in file order, compressed entries, trailer values."""

    def __init__(self):
        self.header = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
        self.objs = {}      # num -> (gen, body bytes between "obj" line and "endobj")
        self.order = []     # top-level numbers in file order
        self.comp = {}      # num -> (object stream number, index)
        self.trailer = {}   # Root, Info, ID as values
        self.xref_stream = False

    def copy(self):
        d = Doc()
        d.header, d.objs, d.order = self.header, dict(self.objs), list(self.order)
        d.comp, d.trailer, d.xref_stream = dict(self.comp), dict(self.trailer), self.xref_stream
        return d

    def max_num(self):
        return max(list(self.objs) + list(self.comp) + [0])

    def new_num(self):
        return self.max_num() + 1

    # -- reading objects -------------------------------------------------
    def objstm_members(self, stm):
        dct, data = self.stream_of(stm)
        data = decode_stream(dct, data)
        n, first = dct["N"], dct["First"]
        head = data[:first].split()
        pairs = [(int(head[2 * k]), int(head[2 * k + 1])) for k in range(n)]
        out = []
        for k, (num, off) in enumerate(pairs):
            end = pairs[k + 1][1] if k + 1 < n else len(data) - first
            out.append((num, data[first + off:first + end].strip()))
        return out

    def body(self, num):
        if num in self.objs:
            return self.objs[num][1]
        if num in self.comp:
            stm, idx = self.comp[num]
            return self.objstm_members(stm)[idx][1]
        return None

    def value(self, num):
        b = self.body(num)
        if b is None:
            return None
        return parse(b, 0)[0]

    def resolve(self, v):
        seen = 0
        while isinstance(v, Ref) and seen < 32:
            v = self.value(v.num)
            seen += 1
        return v

    def stream_of(self, num):
        parts = split_stream(self.objs[num][1])
        if parts is None:
            raise ParseError("object %d is not a stream" % num)
        dtext, _, _ = parts
        dct = parse(dtext, 0)[0]
        # Cut the data by /Length, which may be indirect.
        length = self.resolve(dct.get("Length"))
        body = self.objs[num][1]
        j = skip_ws(body, len(dtext))
        k = j + 6
        if body.startswith(b"\r\n", k):
            k += 2
        elif body[k:k + 1] in (b"\n", b"\r"):
            k += 1
        return dct, body[k:k + length]

    def is_stream(self, num):
        return num in self.objs and split_stream(self.objs[num][1]) is not None

    def pages(self):
        """Page object numbers in order (a bounded walk of the tree)."""
        root = self.resolve(self.trailer["Root"])
        out, stack, seen = [], [root["Pages"]], set()
        while stack and len(seen) < 100000:
            r = stack.pop()
            if not isinstance(r, Ref) or r.num in seen:
                continue
            seen.add(r.num)
            node = self.value(r.num)
            if node.get("Type") == "Pages" or "Kids" in node:
                stack.extend(reversed(node.get("Kids", [])))
            else:
                out.append(r.num)
        return out

    def page_nodes(self):
        root = self.resolve(self.trailer["Root"])
        out, stack, seen = [], [root["Pages"]], set()
        while stack:
            r = stack.pop()
            if not isinstance(r, Ref) or r.num in seen:
                continue
            seen.add(r.num)
            node = self.value(r.num)
            if node.get("Type") == "Pages":
                out.append(r.num)
                stack.extend(reversed(node.get("Kids", [])))
        return out

    # -- editing ---------------------------------------------------------
    def extract(self, num):
        """Makes a compressed object a top-level one (its row becomes type 1)."""
        if num in self.objs:
            return
        text = self.body(num)
        stm, _ = self.comp.pop(num)
        self.objs[num] = (0, text)
        # Place it just after its object stream.
        self.order.insert(self.order.index(stm) + 1, num)

    def set_body(self, num, body):
        self.extract(num)
        gen = self.objs[num][0]
        self.objs[num] = (gen, body)

    def add(self, body, after=None, num=None):
        num = num or self.new_num()
        self.objs[num] = (0, body)
        if after is None:
            self.order.append(num)
        else:
            self.order.insert(self.order.index(after) + 1, num)
        return num

    def make_length_indirect(self, num):
        """Gives stream `num` an indirect /Length object right after it."""
        body = self.objs[num][1]
        parts = split_stream(body)
        dtext = parts[0]
        dct = parse(dtext, 0)[0]
        if isinstance(dct.get("Length"), Ref):
            return dct["Length"].num
        lnum = self.new_num()
        new_dtext, n = re.subn(rb"/Length\s+\d+", b"/Length %d 0 R" % lnum, dtext, count=1)
        if not n:
            return None
        self.objs[num] = (self.objs[num][0], new_dtext + body[len(dtext):])
        self.add(b"%d" % dct["Length"], after=num, num=lnum)
        return lnum

    # -- writing ---------------------------------------------------------
    def write(self, pre=None, row=None, after_last=b"", past_end=None, header=None, tail=None, row_gen=None,
              row_type=None):
        """Writes the file.  pre: num -> bytes put before the object.
        row: num -> function(dict of true offsets) giving the recorded offset.
        header: num -> the bytes written instead of "num gen obj\n".
        past_end: num -> bytes beyond the file's end the row points.
        tail: num -> the bytes written instead of "\nendobj\n" after the body.
        row_gen: num -> the generation its row gives; row_type: num -> the
        row's type letter (classic tables)."""
        pre, row, past_end = pre or {}, row or {}, past_end or {}
        self._hdr = header or {}
        self._tail, self._row_gen, self._row_type = tail or {}, row_gen or {}, row_type or {}
        extra = {}
        for _ in range(8):
            data = self._write_once(pre, row, after_last, extra)
            if all(extra.get(n, -1) >= len(data) for n in past_end):
                return data
            for n, k in past_end.items():
                extra[n] = len(data) + k + 64
        return data

    def _write_once(self, pre, row, after_last, fixed):
        out = bytearray(self.header)
        offs = {}
        for num in self.order:
            out += pre.get(num, b"")
            offs[num] = len(out)
            gen, body = self.objs[num]
            out += self._hdr.get(num, b"%d %d obj\n" % (num, gen)) + body + self._tail.get(num, b"\nendobj\n")
        out += after_last
        size = self.max_num() + 1

        def rec(n):
            if n in fixed:
                return fixed[n]
            if n in row:
                return row[n](offs)
            return offs[n]

        tdict = {"Size": size}
        for k in ("Root", "Info", "ID"):
            if k in self.trailer:
                tdict[k] = self.trailer[k]
        if not self.xref_stream:
            xpos = len(out)
            out += b"xref\n0 %d\n" % size
            for n in range(size):
                if n in offs:
                    out += b"%010d %05d %s \n" % (rec(n), self._row_gen.get(n, self.objs[n][0]),
                                                 self._row_type.get(n, b"n"))
                else:
                    out += b"0000000000 65535 f \n"
            out += b"trailer\n" + ser(tdict) + b"\nstartxref\n%d\n%%%%EOF\n" % xpos
            return bytes(out)
        xnum = size
        size += 1
        tdict["Size"] = size
        rows = bytearray()
        for n in range(size):
            if n in offs:
                rows += bytes([1]) + rec(n).to_bytes(4, "big") + self.objs[n][0].to_bytes(2, "big")
            elif n in self.comp:
                stm, idx = self.comp[n]
                rows += bytes([2]) + stm.to_bytes(4, "big") + idx.to_bytes(2, "big")
            elif n == xnum:
                rows += bytes([1]) + len(out).to_bytes(4, "big") + b"\0\0"
            else:
                rows += bytes([0, 0, 0, 0, 0, 0xFF, 0xFF])
        data = zlib.compress(bytes(rows))
        tdict.update({"Type": Name("XRef"), "W": [1, 4, 2], "Filter": Name("FlateDecode"), "Length": len(data)})
        xpos = len(out)
        out += b"%d 0 obj\n" % xnum + ser(tdict) + b"\nstream\n" + data + b"\nendstream\nendobj\n"
        out += b"startxref\n%d\n%%%%EOF\n" % xpos
        return bytes(out)


def load(path):
    data = open(path, "rb").read()
    doc = Doc()
    first = data[:data.find(b"\n") + 1]
    rest = data[len(first):]
    if rest.startswith(b"%"):
        first += rest[:rest.find(b"\n") + 1]
    doc.header = first
    if not doc.header.startswith(b"%PDF"):
        raise ParseError("no header")
    sx = int(data[data.rfind(b"startxref") + 9:].split()[0])
    offsets = {}
    if data.startswith(b"xref", sx):
        i = sx + 4
        while True:
            i = skip_ws(data, i)
            if data.startswith(b"trailer", i):
                break
            m = re.compile(rb"(\d+)\s+(\d+)").match(data, i)
            first, count = int(m.group(1)), int(m.group(2))
            i = skip_ws(data, m.end())
            for k in range(count):
                row = data[i:i + 20]
                off, gen, typ = int(row[:10]), int(row[11:16]), row[17:18]
                if typ == b"n":
                    offsets[first + k] = (off, gen)
                i += 20
        trailer = parse(data, i + 7)[0]
    else:
        doc.xref_stream = True
        m = re.compile(rb"(\d+)\s+(\d+)\s+obj").match(data, sx)
        xnum = int(m.group(1))
        dct, end = parse(data, m.end())
        j = skip_ws(data, end) + 6
        if data.startswith(b"\r\n", j):
            j += 2
        else:
            j += 1
        rows = decode_stream(dct, data[j:j + dct["Length"]])
        w = dct["W"]
        idx = dct.get("Index", [0, dct["Size"]])
        pos, rw = 0, sum(w)
        for s in range(0, len(idx), 2):
            for k in range(idx[s + 1]):
                r = rows[pos:pos + rw]
                pos += rw
                f = [int.from_bytes(r[sum(w[:t]):sum(w[:t + 1])], "big") for t in range(3)]
                typ = f[0] if w[0] else 1
                num = idx[s] + k
                if num == xnum:
                    continue
                if typ == 1:
                    offsets[num] = (f[1], f[2])
                elif typ == 2:
                    doc.comp[num] = (f[1], f[2])
        trailer = dct
    for k in ("Root", "Info", "ID"):
        if k in trailer:
            doc.trailer[k] = trailer[k]
    ordered = sorted(offsets.items(), key=lambda kv: kv[1][0])
    for k, (num, (off, gen)) in enumerate(ordered):
        end = ordered[k + 1][1][0] if k + 1 < len(ordered) else sx
        chunk = data[off:end]
        m = re.compile(rb"(\d+)\s+(\d+)\s+obj\s?").match(chunk)
        if not m or int(m.group(1)) != num:
            raise ParseError("object %d not at its offset" % num)
        e = chunk.rfind(b"endobj")
        body = chunk[m.end():e].rstrip(b"\r\n")
        doc.objs[num] = (gen, body)
        doc.order.append(num)
    return doc
