// The rebuild of a damaged cross-reference: the file is walked token by
// token from its header to its end, the way objects nest in it.  An object
// header "N G obj" counts only where a new object may begin: outside every
// other object's strings and stream data (a stream's data is skipped by its
// own direct /Length when "endstream" follows there, else up to the next
// "endstream" -- unless another object's header, or the table, comes
// first: the stream was cut short, and the scan goes on from there).  Of
// two definitions of one number the later one in the file wins (unless its
// generation is lower, or it is a header standing where another stream's
// data was cut whose own stream's end must be searched for too: a copy
// inside that data).  Where each object's text ends is
// kept (XRef::scanned): a fetch reads the object from those bytes only; and
// whether stream data followed, so that only such objects are read to
// index object streams.  A rebuild made while objects are
// read then keeps the rows of the table that led to their object whole,
// members of object streams included, and leaves absent what that table
// freed or did not list, found by the scan or not (XRef::keepSoundRows).
// What the rebuild reads while it builds its table leaves no verdict on
// the object (XRef::building).  The trailers found tell whether the file is
// encrypted when the newest of them is whole (XRef::trailersDecide).  The
// rows the table gave are kept where they tell more than the scan: a number
// a section freed, or an update placed after its older section (found by
// the scan only in an older revision, it is lost); a row that leads to
// another number's header asks for the rebuild (XRef::noteMislistedRow).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/lex.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/parser.h"
#include "engine/filelayer/xref.h"

namespace {

// Rebuild limits: dictionaries after "trailer" tried, bytes parsed for one.
constexpr int kMaxTrailerCandidates = 64;
constexpr GFileOffset kMaxTrailerBytes = 1 << 16;
// Longest token looked at (a number, a keyword, a name); longer runs are
// skipped.
constexpr size_t kMaxToken = 64;

// Bytes of the file (from the PDF's start) read through a window that
// moves forward as the walk goes, refilled from the base stream.
class ScanSource {
public:
    ScanSource(BaseStream* str, GFileOffset start, GFileOffset size)
        : str_(str), start_(start), size_(size), rescanLeft_(size) {}

    GFileOffset size() const { return size_; }
    // The byte at pos, -1 past the end.
    int at(GFileOffset pos) {
        if (pos < 0 || pos >= size_) return -1;
        if (pos < from_ || pos >= from_ + static_cast<GFileOffset>(n_)) fill(pos);
        if (pos >= from_ + static_cast<GFileOffset>(n_)) return -1;
        return static_cast<unsigned char>(buf_[static_cast<size_t>(pos - from_)]);
    }
    bool regular(GFileOffset pos) {
        int c = at(pos);
        return c >= 0 && lex_is_regular(static_cast<unsigned char>(c));
    }
    bool white(GFileOffset pos) {
        int c = at(pos);
        return c >= 0 && lex_is_white(static_cast<unsigned char>(c));
    }
    // The run of regular bytes at pos (at most kMaxToken of them kept);
    // returns the position past the whole run.
    GFileOffset token(GFileOffset pos, std::string* out) {
        out->clear();
        while (regular(pos)) {
            if (out->size() < kMaxToken) out->push_back(static_cast<char>(at(pos)));
            ++pos;
        }
        return pos;
    }
    // The keyword kw as a whole token at pos.
    bool keyword(GFileOffset pos, const char* kw) {
        const size_t k = std::strlen(kw);
        for (size_t i = 0; i < k; ++i) {
            if (at(pos + static_cast<GFileOffset>(i)) != static_cast<unsigned char>(kw[i])) return false;
        }
        return !regular(pos + static_cast<GFileOffset>(k));
    }
    // Past white space and comments.
    GFileOffset skipWhite(GFileOffset pos) {
        for (;;) {
            int c = at(pos);
            if (c < 0) return pos;
            if (c == '%') {
                while ((c = at(pos)) >= 0 && c != '\r' && c != '\n') ++pos;
            } else if (lex_is_white(static_cast<unsigned char>(c))) {
                ++pos;
            } else {
                return pos;
            }
        }
    }
    // An unsigned integer token at pos: its value (capped) and the position
    // past it; false when the token holds anything but digits.
    bool uint(GFileOffset pos, int64_t* value, GFileOffset* next) {
        int64_t v = 0;
        GFileOffset p = pos;
        for (int c; (c = at(p)) >= '0' && c <= '9'; ++p) {
            if (v < (int64_t(1) << 40)) v = v * 10 + (c - '0');
        }
        if (p == pos || regular(p)) return false;
        *value = v;
        *next = p;
        return true;
    }
    // "N G obj" at pos: number, generation and the position past "obj".
    bool header(GFileOffset pos, int64_t* num, int64_t* gen, GFileOffset* body) {
        GFileOffset p;
        if (!uint(pos, num, &p) || !white(p)) return false;
        p = skipWhite(p);
        if (!uint(p, gen, &p) || !white(p)) return false;
        p = skipWhite(p);
        if (!keyword(p, "obj")) return false;
        *body = p + 3;
        return true;
    }
    // Up to n bytes from pos into out; the bytes copied.
    size_t read(GFileOffset pos, char* out, size_t n) {
        size_t got = 0;
        while (got < n && at(pos + static_cast<GFileOffset>(got)) >= 0) {
            const size_t i = static_cast<size_t>(pos + static_cast<GFileOffset>(got) - from_);
            const size_t k = std::min(n - got, n_ - i);
            std::memcpy(out + got, buf_.data() + i, k);
            got += k;
        }
        return got;
    }
    // The first "endstream" or, where stream data was cut short, the next
    // object's start (lex_find_stream_stop) at or after pos; -1 when the
    // file holds neither.
    GFileOffset findStreamStop(GFileOffset pos, bool* cut) {
        return lex_find_stream_stop_in([this](int64_t at, char* b, size_t n) { return read(at, b, n); }, pos, size_,
                                       cut);
    }

    // Whether n more bytes may be walked a second time (a string that
    // never closed, cut back); the budget is the file's size.
    bool takeRescan(GFileOffset n) {
        if (n > rescanLeft_) return false;
        rescanLeft_ -= n;
        return true;
    }

private:

    void fill(GFileOffset pos) {
        // A little before pos stays in the window for look-behind.
        from_ = pos > 64 ? pos - 64 : 0;
        GFileOffset want = std::min<GFileOffset>(kWindow, size_ - from_);
        buf_.resize(static_cast<size_t>(want));
        n_ = 0;
        Object none;
        Stream* s = str_->makeSubStream(start_ + from_, true, want, &none);
        if (!s) return;
        s->reset();
        while (n_ < buf_.size()) {
            int got = s->getBlock(reinterpret_cast<unsigned char*>(buf_.data() + n_), static_cast<int>(buf_.size() - n_));
            if (got <= 0) break;
            n_ += static_cast<size_t>(got);
        }
        s->close();
        delete s;
    }

    static constexpr GFileOffset kWindow = GFileOffset(1) << 20;
    BaseStream* str_;
    GFileOffset start_;
    GFileOffset size_;
    GFileOffset rescanLeft_;
    std::vector<char> buf_;
    GFileOffset from_ = 0;
    size_t n_ = 0;
};

// How the walk through an object's body ended.
enum class BodyEnd { Endobj, NextHeader, Keyword, FileEnd };

// What the walk saw in an object's body: stream data after its
// dictionary, and the keys /O and /U in its dictionary (an encryption
// dictionary has both).
struct BodySeen {
    bool stream = false;
    bool searched = false;  // the stream's end was searched for (its /Length does not lead to "endstream")
    bool ownerKey = false;
    bool userKey = false;
};

// Walks one object's body from pos (just past "obj"): its strings,
// comments, nesting and stream data.  Returns where the walk stopped: past
// "endobj", or at a header, "xref", "trailer" or "startxref" that shows the
// object lost its "endobj".
GFileOffset walk_body(ScanSource& src, GFileOffset pos, std::vector<GFileOffset>& streamEnds,
                      std::vector<GFileOffset>& streamCuts, BodyEnd* how, BodySeen* seen) {
    int dictDepth = 0, arrayDepth = 0;
    bool lengthKey = false;      // the last token was /Length at the top dictionary
    int64_t directLength = -1;   // a direct /Length of the top dictionary
    std::string tok;
    for (;;) {
        pos = src.skipWhite(pos);
        int c = src.at(pos);
        if (c < 0) {
            *how = BodyEnd::FileEnd;
            return pos;
        }
        const bool wasLengthKey = lengthKey;
        lengthKey = false;
        if (c == '(') {
            // A literal string, with nesting and escapes.  A string still
            // open at a line beginning "endobj" ends there.  One that never
            // closes (parentheses lost or inserted) ends at the first line
            // inside it that begins another object's header, so that it
            // does not take in the objects that follow; a string that
            // closes keeps such lines as its text.
            int depth = 0;
            bool closed = false;
            GFileOffset headerLine = -1;
            for (;;) {
                int d = src.at(pos);
                if (d < 0) break;
                if (d == '\\') {
                    pos += 2;
                    continue;
                }
                ++pos;
                if (d == '(') ++depth;
                if (d == ')' && --depth == 0) {
                    closed = true;
                    break;
                }
                if (d == '\n' || d == '\r') {
                    if (src.keyword(pos, "endobj")) break;
                    int64_t hn = 0, hg = 0;
                    GFileOffset hb = 0;
                    if (headerLine < 0 && src.header(pos, &hn, &hg, &hb)) headerLine = pos;
                }
            }
            // The bytes from that line on are walked again, at most as many
            // in all as the file holds, so that the walk stays linear.
            if (!closed && headerLine >= 0 && src.takeRescan(pos - headerLine)) pos = headerLine;
            continue;
        }
        if (c == '<' && src.at(pos + 1) == '<') {
            ++dictDepth;
            pos += 2;
            continue;
        }
        if (c == '>' && src.at(pos + 1) == '>') {
            if (dictDepth > 0) --dictDepth;
            pos += 2;
            continue;
        }
        if (c == '<') {
            // A hexadecimal string: up to ">" (a damaged one ends at any
            // other delimiter, so that it cannot swallow the file).
            ++pos;
            for (int d; (d = src.at(pos)) >= 0; ++pos) {
                if (d == '>') {
                    ++pos;
                    break;
                }
                if (!lex_is_white(static_cast<unsigned char>(d)) && !std::isxdigit(d)) break;
            }
            continue;
        }
        if (c == '[') {
            ++arrayDepth;
            ++pos;
            continue;
        }
        if (c == ']') {
            if (arrayDepth > 0) --arrayDepth;
            ++pos;
            continue;
        }
        if (c == '/') {
            GFileOffset end = src.token(pos + 1, &tok);
            lengthKey = dictDepth == 1 && arrayDepth == 0 && tok == "Length";
            if (dictDepth == 1 && arrayDepth == 0 && tok.size() <= 3) {
                // A name as it reads ("/#4F" is "/O").
                char name[4];
                const size_t k = lex_name_decode(tok.data(), tok.size(), name, sizeof name);
                if (k == 1 && name[0] == 'O') seen->ownerKey = true;
                if (k == 1 && name[0] == 'U') seen->userKey = true;
            }
            pos = end;
            continue;
        }
        if (!lex_is_regular(static_cast<unsigned char>(c))) {
            ++pos;  // ")", "{", "}" and other strays
            continue;
        }
        int64_t num = 0, gen = 0;
        GFileOffset body = 0;
        if (lex_is_digit(static_cast<unsigned char>(c)) && src.header(pos, &num, &gen, &body)) {
            *how = BodyEnd::NextHeader;
            return pos;
        }
        GFileOffset end = src.token(pos, &tok);
        if (wasLengthKey) {
            // "/Length 12" is direct; "/Length 12 0 R" is not.
            int64_t v = 0;
            GFileOffset after = 0;
            if (src.uint(pos, &v, &after)) {
                GFileOffset p = src.skipWhite(after);
                int64_t g = 0;
                GFileOffset q = 0;
                bool ref = src.uint(p, &g, &q) && src.keyword(src.skipWhite(q), "R");
                directLength = ref ? -1 : v;
            }
        }
        if (tok == "endobj") {
            *how = BodyEnd::Endobj;
            return end;
        }
        if (tok == "xref" || tok == "trailer" || tok == "startxref") {
            *how = BodyEnd::Keyword;
            return pos;
        }
        if (tok == "stream" && dictDepth == 0) {
            seen->stream = true;
            // The data begins after the end of line that follows "stream".
            GFileOffset data = end;
            if (src.at(data) == '\r') ++data;
            if (src.at(data) == '\n') ++data;
            GFileOffset stop = -1;
            if (directLength >= 0 && directLength <= src.size() - data) {
                GFileOffset p = data + directLength;
                for (int k = 0; k < 4 && src.white(p); ++k) ++p;
                if (src.keyword(p, "endstream")) stop = p;
            }
            if (stop < 0) {
                seen->searched = true;
                bool cut = false;
                stop = src.findStreamStop(data, &cut);
                if (cut) {
                    // Cut short: the next object (or the table) begins here.
                    streamCuts.push_back(stop);
                    *how = BodyEnd::NextHeader;
                    return stop;
                }
            }
            if (stop < 0) {
                // No end: the bytes after "stream" are walked as text.
                pos = end;
                continue;
            }
            streamEnds.push_back(stop);
            pos = stop + 9;
            continue;
        }
        pos = end;
    }
}

// Whether the dictionary after "trailer" (at pos) is whole: it closes, each
// dictionary and array inside in its own kind, within the bytes a trailer
// is parsed from, with no keyword of another part of the file (an object,
// a table, another trailer) before its close; a trailer cut short runs on
// into what follows it.  *encryptKey: whether the name /Encrypt stands in
// it.
bool trailer_dict_whole(ScanSource& src, GFileOffset pos, bool* encryptKey) {
    *encryptKey = false;
    pos = src.skipWhite(pos);
    std::string s;
    for (GFileOffset p = pos; p < src.size() && p - pos < kMaxTrailerBytes; ++p) {
        s.push_back(static_cast<char>(src.at(p)));
    }
    size_t end = 0;
    if (!lex_closes_in_kind(s.data(), s.size(), 0, &end)) return false;
    static const char* const kParts[] = {"obj", "endobj", "stream", "endstream", "xref", "trailer", "startxref"};
    for (size_t i = 0; i < end;) {
        i = lex_skip_white(s.data(), end, i);
        if (i >= end) break;
        const char c = s[i];
        if (c == '(') {
            i = lex_skip_literal(s.data(), end, i);
        } else if (c == '<' && i + 1 < end && s[i + 1] == '<') {
            i += 2;
        } else if (c == '<') {
            i = lex_skip_hex(s.data(), end, i);
        } else if (c == '/') {
            const size_t j = lex_skip_regular(s.data(), end, i + 1);
            if (lex_keyword_at(s.data(), j, i + 1, "Encrypt")) *encryptKey = true;
            i = j;
        } else if (lex_is_regular(static_cast<unsigned char>(c))) {
            for (const char* kw : kParts) {
                if (lex_keyword_at(s.data(), end, i, kw)) return false;
            }
            i = lex_skip_regular(s.data(), end, i);
        } else {
            ++i;
        }
    }
    return true;
}

bool names_something(const Object& o) { return !o.isNull() && !o.isNone(); }

}  // namespace

bool XRef::constructXRef() {
    if (rebuildTried) return false;
    rebuildTried = true;
    const bool wasBuilding = building;
    building = true;
    struct Done {
        bool& flag;
        bool was;
        ~Done() { flag = was; }
    } done{building, wasBuilding};
    rebuilt = true;
    addDiag(-1, -1, "cross-reference rebuilt by scanning the file");
    entries.clear();
    size = 0;
    streamEnds.clear();
    streamCuts.clear();
    scanned.clear();
    mislisted.clear();
    rowsFromScan.clear();
    freedOverScan.clear();
    pendingMislisted.clear();
    forgetObjectStreams();
    forgetParsed();
    ok = true;
    errCode = 0;

    bool gotRoot = false;
    int trailers = 0;
    // Where the last "startxref", the last "xref" or "trailer" and the last
    // object header stand between objects: objects after the last
    // startxref with no section after it are a newer revision cut off
    // among its objects.
    GFileOffset lastStartxref = -1, lastSection = -1, lastHeader = -1;
    // The newest trailer found (by its place in the file) and whether it
    // is whole; the place of the newest one naming /Encrypt.
    GFileOffset newestTrailer = -1, encryptTrailer = -1;
    bool newestWhole = false;
    trailerEncrypt.initNull();
    trailersWhole = false;
    // The scan ends at the length measured at open: a file that grows
    // while it is read does not keep it going.
    ScanSource src(str, start, fileSize);
    GFileOffset pos = 0;
    std::string tok;
    while (pos < src.size()) {
        pos = src.skipWhite(pos);
        const int c = src.at(pos);
        if (c < 0) break;
        if (!lex_is_regular(static_cast<unsigned char>(c))) {
            ++pos;
            continue;
        }
        int64_t num = 0, gen = 0;
        GFileOffset body = 0;
        if (lex_is_digit(static_cast<unsigned char>(c)) && src.header(pos, &num, &gen, &body)) {
            // A header where another stream's data was cut short, whose own
            // stream's end must be searched for too, may be a copy of an
            // object standing inside that data (bytes moved or inserted):
            // it does not take the place of an earlier definition.
            const bool atCut = !streamCuts.empty() && streamCuts.back() == pos;
            lastHeader = pos;
            BodyEnd how = BodyEnd::Endobj;
            BodySeen seen;
            GFileOffset next = walk_body(src, body, streamEnds, streamCuts, &how, &seen);
            const GFileOffset end = next > body ? next : body;
            if (num > 0 && num <= kMaxObjectNumber && gen <= 65535) {
                int64_t want = ((num + 1 + 255) / 256) * 256;
                if (want > static_cast<int64_t>(kMaxObjectNumber) + 1) want = static_cast<int64_t>(kMaxObjectNumber) + 1;
                if (growEntries(want, true)) {
                    XRefEntry& e = entries[static_cast<size_t>(num)];
                    const bool doubtful = atCut && seen.searched && e.type == xrefEntryUncompressed;
                    if (doubtful) {
                        addDiag(start + pos, static_cast<int>(num),
                                "a header inside another stream's data does not replace the object found before");
                    } else if (e.type == xrefEntryFree || gen >= e.gen) {
                        e = XRefEntry{pos, static_cast<int>(gen), xrefEntryUncompressed};
                    }
                    if (num + 1 > listedSize) listedSize = static_cast<int>(num + 1);
                }
            }
            scanned.push_back(ScannedObject{pos, end, how == BodyEnd::Endobj, seen.stream,
                                            seen.ownerKey && seen.userKey});
            pos = end;
            continue;
        }
        GFileOffset end = src.token(pos, &tok);
        // A name (/xref) is no keyword.
        if (src.at(pos - 1) != '/') {
            if (tok == "startxref") lastStartxref = pos;
            else if (tok == "xref" || tok == "trailer") lastSection = pos;
        }
        if (tok == "trailer" && trailers++ < kMaxTrailerCandidates) {
            Object none;
            Parser parser(nullptr, new Lexer(nullptr, str->makeSubStream(start + end, true, kMaxTrailerBytes, &none)));
            Object d;
            parser.getObj(&d);
            Object root, encrypt;
            if (d.isDict()) {
                d.dictLookupNF("Root", &root);
                d.dictLookupNF("Encrypt", &encrypt);
            }
            // A trailer whose /Encrypt key lost its value is damaged too.
            bool encryptKey = false;
            newestWhole = d.isDict() && trailer_dict_whole(src, end, &encryptKey) &&
                          (!encryptKey || names_something(encrypt));
            newestTrailer = pos;
            if (names_something(encrypt)) {
                trailerEncrypt = std::move(encrypt);
                encryptTrailer = pos;
            }
            if (root.isRef()) {
                rootNum = root.getRefNum();
                rootGen = root.getRefGen();
                trailerDict = std::move(d);
                gotRoot = true;
            }
        }
        pos = end;
    }
    std::sort(streamEnds.begin(), streamEnds.end());
    std::sort(streamCuts.begin(), streamCuts.end());

    // Without a "trailer", a cross-reference stream's dictionary with
    // /Root serves as the trailer (the last one in the file).  Each such
    // dictionary is a trailer, whole once its object reads.
    if (!gotRoot) {
        GFileOffset best = -1;
        for (int i = 0; i < size; ++i) {
            const XRefEntry& e = entries[static_cast<size_t>(i)];
            if (e.type != xrefEntryUncompressed) continue;
            // Only an object with stream data can be a cross-reference
            // stream.
            const ScannedObject* seen = scannedAt(e.offset);
            if (seen && !seen->stream) continue;
            Object o;
            fetch(i, e.gen, &o);
            if (!o.isStream() || !o.streamGetDict()->is("XRef")) continue;
            if (e.offset > newestTrailer) {
                newestTrailer = e.offset;
                newestWhole = true;
            }
            Object encrypt;
            o.streamGetDict()->lookupNF("Encrypt", &encrypt);
            if (names_something(encrypt) && e.offset > encryptTrailer) {
                trailerEncrypt = std::move(encrypt);
                encryptTrailer = e.offset;
            }
            Object root;
            o.streamGetDict()->lookupNF("Root", &root);
            if (!root.isRef() || e.offset <= best) continue;
            rootNum = root.getRefNum();
            rootGen = root.getRefGen();
            trailerDict.initDict(o.streamGetDict());
            best = e.offset;
            gotRoot = true;
        }
    }
    // More trailers than are parsed: the newest is not known.
    trailersWhole = newestWhole && trailers <= kMaxTrailerCandidates;
    if (gotRoot && lastHeader > lastStartxref && lastStartxref > lastSection &&
        !streamSectionAfter(lastStartxref)) {
        // The newest revision's objects stand after the last startxref
        // and nothing of its own cross-reference section follows them: the
        // file was cut among them, and which of them are lost no section
        // says.  A table built from what is left would mix that revision's
        // objects with the older ones it replaced.
        addDiag(start + lastStartxref, -1, "the newest revision was cut off among its objects");
        cutAmongObjects = true;
        forgetObjectStreams();
        return false;
    }
    indexObjectStreams();
    keepFreedRows();
    keepUpdatedRows();
    if (!gotRoot) addDiag(-1, -1, "rebuild found no trailer with /Root");
    forgetObjectStreams();
    return gotRoot;
}

bool XRef::streamSectionAfter(GFileOffset from) {
    for (int i = 0; i < size; ++i) {
        const XRefEntry& e = entries[static_cast<size_t>(i)];
        if (e.type != xrefEntryUncompressed || e.offset <= from) continue;
        const ScannedObject* seen = scannedAt(e.offset);
        if (seen && !seen->stream) continue;
        Object o;
        fetch(i, e.gen, &o);
        if (o.isStream() && o.streamGetDict()->is("XRef")) return true;
    }
    return false;
}

void XRef::keepUpdatedRows() {
    for (const UpdatedRow& u : updatedRows) {
        // A row on another number's header is no word that the update
        // wrote the number again (its subsection was listed under a wrong
        // first number).
        if (u.num <= 0 || u.num >= size || rowsOnOtherHeaders.count(u.num)) continue;
        XRefEntry& e = entries[static_cast<size_t>(u.num)];
        if (e.type != xrefEntryUncompressed || e.offset == XRefEntry::kUnset || e.offset >= u.older) continue;
        // The update's object was not found (its header may stand only
        // inside other data): the older revision's is not its stand-in.
        addDiag(start + e.offset, u.num, "object an update lists was found by the rebuild only in an older revision");
        e = XRefEntry{XRefEntry::kUnset, 0, xrefEntryFree};
    }
}

void XRef::keepFreedRows() {
    for (const FreedRow& f : freedRows) {
        if (f.num <= 0 || f.num >= size) continue;
        XRefEntry& e = entries[static_cast<size_t>(f.num)];
        GFileOffset at = e.offset;
        int gen = e.gen;
        if (e.type == xrefEntryCompressed) {
            // A member of an object stream: found where that stream is.
            if (e.offset <= 0 || e.offset >= size) continue;
            at = entries[static_cast<size_t>(e.offset)].offset;
            gen = 0;
        } else if (e.type != xrefEntryUncompressed) {
            continue;
        }
        // A free row of the object's own generation frees it too: the
        // section says the number is not in use, whatever generation its
        // writer gave the row.
        if (at == XRefEntry::kUnset || at >= f.section || gen > f.gen) continue;
        addDiag(start + at, f.num, "object found by the rebuild was freed by a later cross-reference section");
        e = XRefEntry{0, f.gen, xrefEntryFree};
        freedOverScan.insert(f.num);
    }
}

// ---- rows read from the table that decide what a rebuild keeps ----------------

void XRef::noteMislistedRow(int num, GFileOffset off) {
    if (off <= 0 || off >= fileSize || str->getKind() != strFile) return;
    // A header is a few dozen bytes; one that does not read whole within
    // them is left to the fetch of the object.
    constexpr size_t kHeaderBytes = 48;
    auto* file = static_cast<FileStream*>(str);
    const GFileOffset at = start + off;
    const size_t want = static_cast<size_t>(std::min<GFileOffset>(kHeaderBytes, fileSize - off));
    char held[kHeaderBytes];
    const char* text = reinterpret_cast<const char*>(file->bytesAt(at, want));
    size_t n = want;
    if (!text) {
        n = file->readAt(at, held, want);
        text = held;
        if (n < want) {
            // A FILE without a descriptor: read through a stream.
            Object none;
            std::unique_ptr<Stream> sub(str->makeSubStream(at, true, static_cast<GFileOffset>(want), &none));
            if (!sub) return;
            sub->reset();
            const int k = sub->getBlock(reinterpret_cast<unsigned char*>(held), static_cast<int>(want));
            n = k > 0 ? static_cast<size_t>(k) : 0;
        }
    }
    int64_t number = 0, generation = 0;
    size_t body = 0;
    if (!lex_read_header(text, n, 0, &number, &generation, &body)) return;
    // "obj" right at the end of the bytes read may go on ("objX").
    if (body >= n && n == kHeaderBytes) return;
    if (number == num || number <= 0 || number > kMaxObjectNumber) return;
    addDiag(at, num, "cross-reference row leads to the header of another object");
    rowsOnOtherHeaders.insert(num);
    pendingMislisted.emplace_back(static_cast<int>(number), off);
}

void XRef::resolveMislistedRows() {
    for (const auto& [number, off] : pendingMislisted) {
        // A row of its own in this section or a newer one: that row is
        // the table's word for the number.
        if (number < size && entries[static_cast<size_t>(number)].offset != XRefEntry::kUnset) continue;
        mislisted.emplace(number, off);
    }
    pendingMislisted.clear();
}

void XRef::noteFreedRows(const std::vector<std::pair<int, XRefEntry>>& rows, GFileOffset sectionPos) {
    for (const auto& [num, row] : rows) {
        const XRefEntry& now = entries[static_cast<size_t>(num)];
        if (num > 0 && now.type == xrefEntryFree && now.gen == row.gen) freedRows.push_back(FreedRow{num, row.gen, sectionPos});
    }
}

void XRef::keepSoundRows(const std::vector<XRefEntry>& old, const std::unordered_map<int, GFileOffset>& mislistedOld) {
    // Two passes: the rows of objects in the file first, so that a member
    // of an object stream is tried against the object stream the table
    // read (whose row may have been kept in the first pass).  A member the
    // table read whole stays what it was even where the scan does not take
    // its object stream for one (its /Type damaged, say): which pages read
    // it must not depend on whether a rebuild ran before they were copied.
    tableKept = true;
    if (old.size() > entries.size() && !growEntries(static_cast<int64_t>(old.size()), true)) return;
    for (const XRefEntryType pass : {xrefEntryUncompressed, xrefEntryCompressed}) {
        for (size_t i = 1; i < old.size(); ++i) {
            const XRefEntry& was = old[i];
            if (was.type != pass || was.offset == XRefEntry::kUnset) continue;
            // A number whose header stood at another number's row: its own
            // row may be an older revision's, and the scan's newest is
            // taken.
            if (mislistedOld.count(static_cast<int>(i))) continue;
            if (i >= entries.size() && !growEntries(static_cast<int64_t>(i) + 1, true)) break;
            const XRefEntry now = entries[i];
            if (now.type == was.type && now.offset == was.offset && now.gen == was.gen) continue;
            entries[i] = was;
            Object probe;
            const int gen = pass == xrefEntryCompressed ? 0 : was.gen;
            if (fetchOnce(static_cast<int>(i), gen, &probe) != FetchResult::Found) entries[i] = now;
            else if (static_cast<int>(i) + 1 > listedSize) listedSize = static_cast<int>(i) + 1;
        }
    }
    // A number the table freed or did not list stays absent, even where
    // the scan finds an object of that number: a reference to it read as
    // null before the rebuild (a page copied then relied on that) and reads
    // as null after it, whichever page started the rebuild.  Only a number
    // whose header stood at another number's row takes the scan's object.
    // A number in use through a row the table did not give is noted
    // (foundOnlyByRebuild).
    for (size_t i = 1; i < entries.size(); ++i) {
        const XRefEntry& e = entries[i];
        const bool listed = i < old.size() && old[i].offset != XRefEntry::kUnset && old[i].type != xrefEntryFree;
        if (!listed && !mislistedOld.count(static_cast<int>(i))) {
            entries[i] = XRefEntry{0, i < old.size() && old[i].type == xrefEntryFree ? old[i].gen : 0, xrefEntryFree};
            continue;
        }
        if (e.offset != XRefEntry::kUnset && e.type != xrefEntryFree &&
            (i >= old.size() || old[i].type != e.type || old[i].offset != e.offset || old[i].gen != e.gen))
            rowsFromScan.insert(static_cast<int>(i));
    }
}

bool XRef::absentAfterRebuild(int num) {
    if (num == 0 || num > kMaxObjectNumber) return true;
    if (num < 0) return false;
    // A rebuild made while pages were copied: numbers beyond every row of
    // the table read before, which the scan did not find, are absent as
    // that table said (see keepSoundRows).
    if (tableKept && num >= size) return true;
    if (num < listedSize) return false;
    // Without a /Size, a number above every one found may still be one the
    // scan missed (its header inside other data): only /Size says the file
    // uses no such number.
    Object sizeObj;
    if (trailerDict.isDict()) trailerDict.dictLookupNF("Size", &sizeObj);
    return sizeObj.isInt() && sizeObj.getInt() >= 0 && num >= sizeObj.getInt();
}
