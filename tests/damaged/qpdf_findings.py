"""What `qpdf --check` says of a damaged source, and which of its complaints
about an output the output may repeat because it only carries the source's
own damage on.

An output may repeat:
  - a warning of a kind qpdf also gives on the source (file name, place and
    numbers aside), unless it is about a stream's length or a broken file
    structure, or about stream data that cannot be decoded;
  - the warnings that follow such a warning in the same object, when the
    bytes at the first one were copied from the source as they stand: qpdf
    reads on through the same malformed token, and where it stops depends
    on what the output holds after the object;
  - a stream that cannot be decoded, with the error qpdf gives for it (and
    the page's error for a content stream), when the source holds a stream
    with the same raw data that qpdf fails to decode with the same message,
    or holds that data whole between its own "stream" and "endstream" under
    the same /Filter (qpdf may end a damaged stream's data elsewhere than
    the roads, which take it to its "endstream").  Matched by the data,
    since objects are renumbered in outputs (and so are the references in
    a damaged /Filter array).
Nothing else: a page's text is still compared, so an output that carries
the source's undecodable content must still show the peers' text.

Where qpdf cannot read the source at all (a cross-reference stream the file
no longer leads to holds the only trailer), its findings on the source are
taken from a copy mutool repairs (`mutool clean`, which copies streams as
they stand): the streams qpdf cannot decode and the warnings it gives on
their contents are then known.  The bytes an output's warning must have
copied are still sought in the source itself.
"""

import atexit
import os
import re
import subprocess
import tempfile

LENGTH_WARNING = re.compile(r"endstream|stream length|/Length|length of stream", re.I)
# Warnings that an output's own structure is broken: never accepted, even
# when the source has them too.
STRUCTURE_WARNING = re.compile(r"damaged|reconstruct|xref|cross-reference|startxref|trailer|expected n n obj|"
                               r"object stream|unexpected EOF", re.I)
DECODE_WARNING = re.compile(r"error decoding stream data for object (\d+) (\d+):")
DECODE_ERROR = re.compile(r"^ERROR: .*\(content stream object (\d+) (\d+)\): errors while decoding content stream$")
FILTER = re.compile(rb"/Filter\s*(\[[^\]]*\]|/[^\s/\[\]<>()]+)")
PLACE = re.compile(r"\(object (\d+) (\d+), offset (\d+)\):")
# Bytes before a warning's offset that must stand in the source as well.
WINDOW = 24
TIMEOUT = 60


def name_value(text):
    """A /Filter entry with the #xx escapes of its names decoded: a name
    written raw in a source and escaped in an output is the same name."""
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def filter_key(text):
    """A /Filter entry as compared between a source and an output: its
    names' #xx escapes decoded, its references' numbers and the white space
    around its brackets left out (outputs renumber objects, and qpdf spaces
    arrays its own way), so that a damaged filter array copied with the
    objects it names is the same filter."""
    text = re.sub(rb"\d+\s+\d+\s+R(?![^\s/\[\]<>()])", b"R", name_value(text))
    return re.sub(rb"\s*([\[\]])\s*", rb"\1", re.sub(rb"\s+", b" ", text)).strip()


def warning_kind(line):
    """A qpdf warning without its file name, place and numbers, so that the
    same warning on the source and on an output compare equal."""
    text = line.split("WARNING:", 1)[1].strip()
    m = re.match(r"[^()]*?(\([^()]*\))?:\s", text)
    if m:
        text = text[m.end():]
    return re.sub(r"\d+", "N", text).strip()


def warnings_of(text):
    return [ln for ln in text.splitlines() if "WARNING" in ln and "WARNING:" in ln]


def errors_of(text):
    return [ln for ln in text.splitlines() if ln.startswith("ERROR:")]


def never_accepted(line):
    return bool(LENGTH_WARNING.search(line) or STRUCTURE_WARNING.search(line))


# qpdf gives up on the file as a whole.
UNREADABLE = re.compile(r"^qpdf: .*(unable to find trailer dictionary|while recovering damaged file)", re.M)


def check_text(path):
    try:
        r = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=TIMEOUT)
        return (r.stdout + b"\n" + r.stderr).decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return ""


def repaired_copy(src):
    """A copy of src mutool repairs (streams copied as they stand), removed
    at exit; None when mutool cannot make one."""
    fd, out = tempfile.mkstemp(suffix=".pdf", prefix="repaired-")
    os.close(fd)
    atexit.register(lambda: os.path.exists(out) and os.unlink(out))
    try:
        r = subprocess.run(["mutool", "clean", src, out], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return out if r.returncode == 0 and os.path.getsize(out) > 0 else None


class SourceFindings:
    """qpdf's warnings on one source, asked about an output's warnings."""

    def __init__(self, src=None):
        # self.path: the source; self.src: the file qpdf's findings and
        # stream data are taken from (the source or its repaired copy).
        self.src, self.path = src, src
        self.kinds, self.decode, self.failed, self.data = set(), [], [], None
        self._raw, self._filter = {}, {}
        if src is None:
            return
        text = check_text(src)
        if UNREADABLE.search(text):
            fixed = repaired_copy(src)
            if fixed is not None:
                self.src, text = fixed, check_text(fixed)
        for ln in errors_of(text):
            m = DECODE_ERROR.match(ln.strip())
            if m:
                self.failed.append((m.group(1), m.group(2)))
        for ln in warnings_of(text):
            m = DECODE_WARNING.search(ln)
            if m:
                self.decode.append((m.group(1), m.group(2), warning_kind(ln)))
            elif not never_accepted(ln):
                self.kinds.add(warning_kind(ln))

    def __contains__(self, kind):
        return kind in self.kinds

    def raw_stream(self, path, num, gen):
        key = (path, num, gen)
        if key not in self._raw:
            try:
                r = subprocess.run(["qpdf", "--show-object=%s,%s" % (num, gen), "--raw-stream-data", path],
                                   capture_output=True, timeout=TIMEOUT)
                data = r.stdout if r.returncode in (0, 3) else None
                # A length qpdf recovers takes in the line end before
                # "endstream", which the roads leave out.
                for eol in (b"\r\n", b"\n", b"\r"):
                    if data and data.endswith(eol):
                        data = data[:-len(eol)]
                        break
                self._raw[key] = data
            except subprocess.TimeoutExpired:
                self._raw[key] = None
        return self._raw[key]

    def filter_of(self, path, num, gen):
        """The /Filter entry of a stream's dictionary as qpdf shows it."""
        key = (path, num, gen)
        if key not in self._filter:
            try:
                r = subprocess.run(["qpdf", "--show-object=%s,%s" % (num, gen), path], capture_output=True,
                                   timeout=TIMEOUT)
                m = FILTER.search(r.stdout)
                self._filter[key] = filter_key(m.group(1)) if m else b""
            except subprocess.TimeoutExpired:
                self._filter[key] = None
        return self._filter[key]

    def content_fails_like_source(self, path, num, gen):
        """Whether the output's content stream num gen, which qpdf cannot
        decode, holds the raw data and the filters of a content stream of
        the source that qpdf cannot decode either (the filters may be
        unknown to qpdf: the roads copy a stream without decoding it)."""
        mine = None
        for snum, sgen in self.failed:
            if mine is None:
                mine = (self.raw_stream(path, num, gen), self.filter_of(path, num, gen))
                if not mine[0] or mine[1] is None:
                    return False
            if (self.raw_stream(self.src, snum, sgen), self.filter_of(self.src, snum, sgen)) == mine:
                return True
        return False

    def undecodable_like_source(self, path, num, gen, kind):
        """Whether the output's stream num gen holds raw data the source
        holds in a stream qpdf fails to decode with the same message."""
        mine = None
        for snum, sgen, skind in self.decode:
            if skind != kind:
                continue
            if mine is None:
                mine = self.raw_stream(path, num, gen)
                if not mine:
                    return False
            if self.raw_stream(self.src, snum, sgen) == mine:
                return True
        return False

    def source_bytes(self):
        if self.data is None:
            with open(self.path, "rb") as f:
                self.data = f.read()
        return self.data

    def stands_whole_in_source(self, path, num, gen):
        """Whether the output's stream num gen holds, under the same
        /Filter, the data of a stream of the source taken whole: right after
        its "stream" line and right before its "endstream"."""
        raw, filt = self.raw_stream(path, num, gen), self.filter_of(path, num, gen)
        if not raw or filt is None:
            return False
        data = self.source_bytes()
        at = data.find(raw)
        while at >= 0:
            head = data[max(0, at - 4096):at]
            obj = head.rfind(b" obj")
            if (obj >= 0 and re.search(rb"stream(\r\n|\n|\r)$", head)
                    and re.match(rb"(\r\n|\n|\r)?endstream", data[at + len(raw):])):
                m = FILTER.search(head[obj:])
                if (filter_key(m.group(1)) if m else b"") == filt:
                    return True
            at = data.find(raw, at + 1)
        return False

    def copied_from_source(self, out_bytes, offset):
        """Whether the bytes before offset in an output (and the one at it)
        stand in the source too, numbers aside."""
        self.source_bytes()
        window = out_bytes[max(0, offset - WINDOW):offset + 1]
        if len(window) < 2:
            return False
        parts = re.split(rb"\d+", window)
        pattern = rb"\d+".join(re.escape(p) for p in parts)
        return re.search(pattern, self.data) is not None

    def unexplained(self, path, lines):
        """The lines of `qpdf --check` of output path (warnings and errors)
        that the source does not explain."""
        left, decoded_ok, follows = [], set(), set()
        out_bytes = None
        for ln in lines:
            if ln.startswith("ERROR:"):
                continue
            kind = warning_kind(ln)
            m = DECODE_WARNING.search(ln)
            if m:
                if self.src is not None and (self.undecodable_like_source(path, m.group(1), m.group(2), kind) or
                                             self.stands_whole_in_source(path, m.group(1), m.group(2))):
                    decoded_ok.add((m.group(1), m.group(2)))
                else:
                    left.append(ln)
                continue
            if never_accepted(ln):
                left.append(ln)
                continue
            place = PLACE.search(ln)
            obj = place and (place.group(1), place.group(2))
            if kind in self.kinds:
                if obj and obj not in follows:
                    if out_bytes is None:
                        with open(path, "rb") as f:
                            out_bytes = f.read()
                    if self.copied_from_source(out_bytes, int(place.group(3))):
                        follows.add(obj)
                continue
            if obj and obj in follows:
                continue
            left.append(ln)
        for ln in lines:
            if ln.startswith("ERROR:"):
                m = DECODE_ERROR.match(ln.strip())
                if not m or ((m.group(1), m.group(2)) not in decoded_ok and
                             (self.src is None or not (self.content_fails_like_source(path, m.group(1), m.group(2))
                                                       or self.stands_whole_in_source(path, m.group(1), m.group(2))))):
                    left.append(ln)
        return left
