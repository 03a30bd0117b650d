// copy_piece: the copier's road for a source read in pieces: an object is
// read from a first look at its start, and the data of a large stream goes
// from the source file to the output file without being read.
#include <algorithm>
#include <cstring>

#include "engine/reader/copy_internal.h"

namespace copy_detail {

// ---- sources read in pieces ------------------------------------------------------
//
// A source read in pieces (reader_new_source_piecewise) holds only the
// pieces of the file that were asked for.  An object is lexed from a first
// look at its start, read further only when its text goes on; the data of a
// large stream whose /Length is confirmed by an "endstream" right after it
// is never read: it goes from the source file to the output file inside the
// kernel (out_copy_from_fd).  A stream without such a length is read and
// scanned to its first "endstream" like any other text.

// Bytes of an object looked at first.
constexpr int64_t kFirstLook = 4096;
// Stream data at least this long is sent from file to file.
constexpr int64_t kSendMin = 32768;
// White bytes allowed between the end of the data and "endstream".
constexpr int64_t kEndstreamSlack = 32;

bool piece_source(const DocContext* src) {
    const ReaderFields& rd = src->rd;
    return rd.pieces && rd.piece_fd >= 0 && !rd.encrypted && rd.encrypt_number == 0;
}

// True when a walk over the n bytes at hand (of `rest` to the end of the
// file) ended where a walk over the whole rest would: the token that ended
// it is followed by a byte at hand.
bool walk_settled(const ScanResult& r, const char* s, size_t n, int64_t rest) {
    if (static_cast<int64_t>(n) >= rest) return true;
    if (r.how == LEX_END_ENDOBJ) return r.end < n;
    if (r.how == LEX_END_CUT || r.how == LEX_END_STRING) return true;  // decided on the bytes at hand
    if (r.how == LEX_END_NEXT) {
        size_t body = 0;
        return lex_read_header(s, n, r.end, nullptr, nullptr, &body) && body < n;
    }
    return false;
}

// The integer held by source object `number` (the target of an indirect
// /Length).
bool piece_integer_object(DocContext* src, int64_t number, int64_t* value) {
    if (number < 1 || number > JOB_MAX_OBJECT_NUMBER || !source_has_object(src, number)) return false;
    const ReaderFields& rd = src->rd;
    const int64_t off = rd.obj_offsets[number];
    const int64_t have = reader_piece_need(src, off, 256);
    if (have <= 0) return false;
    const char* s = reinterpret_cast<const char*>(rd.pieces) + off;
    const size_t n = static_cast<size_t>(have);
    int64_t num = 0;
    size_t body = 0, next = 0;
    if (!lex_read_header(s, n, 0, &num, nullptr, &body) || num != number) return false;
    return lex_read_uint(s, n, lex_skip_white(s, n, body), value, &next) && next < n;
}

// For a stream object whose data runs past the n bytes at hand (s is the
// object's start, at file offset off): the position just past its "stream"
// keyword (*data) and that of the "endstream" after it (*end), when its
// /Length leads to an "endstream" after at most a few white bytes and no
// "endstream" stands in the data at hand.
bool stream_extent(DocContext* src, int64_t off, const char* s, size_t n, size_t body, size_t* data,
                   size_t* end) {
    const size_t open = lex_dict_open(s, n, body);
    if (open == LEX_NONE) return false;
    const size_t close = lex_dict_end(s, n, open);
    if (close == LEX_NONE) return false;
    const size_t k = lex_skip_white(s, n, close);
    if (k >= n || k + 6 >= n || !lex_keyword_at(s, n, k, "stream")) return false;
    if (lex_find_endstream(s, n, k + 6) < n) return false;
    const size_t v = lex_dict_value(s, n, open, "/Length");
    if (v == LEX_NONE) return false;
    int64_t length = -1, number = 0;
    size_t next = 0;
    if (lex_read_ref(s, n, v, &number, &next)) {
        if (!piece_integer_object(src, number, &length)) return false;
    } else if (!lex_read_uint(s, n, v, &length, &next) || next >= n) {
        return false;
    }
    size_t d = k + 6;
    if (s[d] == '\r' && d + 1 < n && s[d + 1] == '\n') d += 2;
    else if (s[d] == '\n' || s[d] == '\r') d += 1;
    const int64_t rest = src->rd.file_size - off;
    if (length < kSendMin || length > rest - static_cast<int64_t>(d)) return false;
    const int64_t at = off + static_cast<int64_t>(d) + length;
    const int64_t have = reader_piece_need(src, at, kEndstreamSlack + 9);
    const char* t = reinterpret_cast<const char*>(src->rd.pieces) + at;
    int64_t i = 0;
    while (i < have && i < kEndstreamSlack && lex_is_white(static_cast<unsigned char>(t[i]))) ++i;
    if (!lex_keyword_at(t, static_cast<size_t>(have), static_cast<size_t>(i), "endstream")) return false;
    *data = k + 6;
    *end = d + static_cast<size_t>(length) + static_cast<size_t>(i);
    return true;
}

// Copies source object `number` of a source read in pieces as output object
// own_output: 1 written, 0 when it cannot be read (it is written as null
// when the output is closed), -1 when memory runs out.
int copy_piece_object(DocContext* src, DocContext* out, JobCopyBuffer* buf, HitList* hits, int32_t number,
                      JobRefList* refs, const int32_t* skip, JobWorkTable* table, int32_t tag,
                      int32_t own_output, bool below) {
    const ReaderFields& rd = src->rd;
    if (!source_has_object(src, number)) return 0;
    // Where the object starts, proven by its own header.
    const int64_t offsets[1] = {reader_object_start(src, number)};
    for (int c = 0; c < 1; ++c) {
        const int64_t off = offsets[c];
        if (off <= 0 || off >= rd.file_size) continue;
        const int64_t rest = rd.file_size - off;
        const char* s = reinterpret_cast<const char*>(rd.pieces) + off;
        int64_t look = std::min(kFirstLook, rest);
        for (;;) {
            const int64_t have = reader_piece_need(src, off, look);
            if (have < look) return 0;  // the source shrank or failed: it is reported
            const size_t n = static_cast<size_t>(have);
            Header h = parse_header(s, n);
            if ((!h.ok || h.body >= n) && look < rest && look < kSendMin) {
                look = std::min(rest, look * 2);  // a header cut by the bytes at hand
                continue;
            }
            if (!h.ok || h.num.value != number) break;  // no header of this object here
            hits->begin(static_cast<int64_t>(n) >= rest);
            hits->base = off;
            hits->text = s;
            ScanResult r = scan_object(s, n, h.body, *hits);
            if (hits->failed) return -1;
            if (hits->damaged) return -2;  // a stream cut short
            size_t data = 0, end = 0;
            size_t tail_from = 0;      // first hit after the data
            size_t tail_n = n;
            bool unbalanced = false;  // of the text before the data
            if (!walk_settled(r, s, n, rest)) {
                unbalanced = r.mixed || r.stray_keyword || r.unpaired;
                // Every reference met must lie before the stream's data.
                if (!(r.how == LEX_END_DATA && r.in_stream && stream_extent(src, off, s, n, h.body, &data, &end) &&
                      (hits->count == 0 || hits->items[hits->count - 1].h.end + 6 <= data))) {
                    data = end = 0;
                    look = std::min(rest, look * 2);
                    continue;
                }
                // The text after the data: lexed from the "endstream" on.
                tail_from = hits->count;
                int64_t more = 512;
                bool settled = false;
                for (;;) {
                    const int64_t want = std::min(rest - static_cast<int64_t>(end), more);
                    const int64_t got = reader_piece_need(src, off + static_cast<int64_t>(end), want);
                    if (got < want) return 0;
                    tail_n = end + static_cast<size_t>(got);
                    hits->count = tail_from;
                    r = scan_object(s, tail_n, end + 9, *hits);
                    if (hits->failed) return -1;
                    if (walk_settled(r, s, tail_n, rest)) { settled = true; break; }
                    if (want >= rest - static_cast<int64_t>(end)) break;
                    more *= 4;
                }
                if (!settled) return 0;
            }
            if (hits->loose) return -2;  // an "R" that ends no reference
            if (string_left_open(r)) return -2;  // a string that does not close inside the object
            // Dictionaries and arrays closed in the other kind, or left open.
            if (unbalanced || lex_walk_out_of_shape(r)) return -2;
            // Renumber and write: the renumbered pieces from the scratch
            // buffer, the rest from the source's pieces, the data of a
            // large stream from file to file.
            Renumberer rn{src, out, buf, refs, skip, table, tag, false, s};
            rn.below = below;
            rn.mark = true;
            if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
            const size_t head_hits = data ? tail_from : hits->count;
            for (size_t i = 0; i < head_hits && !rn.failed; ++i) rn.ref_in(hits->items[i].h, below || hits->items[i].resources);
            if (rn.failed) return -1;
            if (rn.damaged) return -2;
            // A stream read whole whose /Length does not give its data gets
            // the length of the data written.
            if (!data && hits->stream_fix_at && !rn.fix_length(hits->stream_fix_at, hits->stream_fix_length))
                return -1;
            if (!obj_begin_foreign(out, own_output)) return -1;
            out_write(out, buf->scratch, rn.pos);
            if (data) {
                out_write(out, s + rn.done, data - rn.done);
                const int64_t length = static_cast<int64_t>(end - data);
                if (out_copy_from_fd(out, rd.piece_fd, off + static_cast<int64_t>(data), length) < length)
                    src->rd.piece_short = 1;
                rn.pos = 0;
                rn.done = end;
                for (size_t i = tail_from; i < hits->count && !rn.failed; ++i) rn.ref_in(hits->items[i].h, below || hits->items[i].resources);
                if (rn.failed) return -1;
                if (rn.damaged) return -2;
                out_write(out, buf->scratch, rn.pos);
            }
            if (r.end > rn.done) out_write(out, s + rn.done, r.end - rn.done);
            if (r.how != LEX_END_ENDOBJ) out_puts(out, r.in_stream ? "\rendstream endobj" : " endobj");
            out_write(out, "\r\n", 2);
            return 1;
        }
    }
    return 0;
}

}  // namespace copy_detail
