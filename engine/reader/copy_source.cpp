// copy_source: finding a source object for the copier and reading it: from
// the source's memory image, or through a read buffer (the whole file, or
// a movable window on a large file).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/reader/copy_internal.h"

namespace copy_detail {

bool source_has_object(DocContext* src, int64_t number) {
    const ReaderFields& rd = src->rd;
    if (number < 1 || number > JOB_MAX_OBJECT_NUMBER || number >= rd.obj_capacity || !rd.obj_offsets) return false;
    int64_t off = rd.obj_offsets[number];
    return off > 0 && off < rd.file_size;
}


// Reads `length` bytes at `offset` of the source into dst; the bytes read.
int64_t read_source(DocContext* src, int64_t offset, char* dst, int64_t length) {
    if (!src->seek || !src->read || length <= 0) return 0;
    if (src->seek(src, offset, SEEK_SET) != 1) return 0;  // 1 on success
    int64_t got = 0;
    while (got < length) {
        size_t n = src->read(src, dst + got, static_cast<size_t>(length - got));
        if (n == 0) break;
        got += static_cast<int64_t>(n);
    }
    return got;
}

// Loads the read buffer so that it holds `want` bytes from `offset` (or up to
// the end of the file): the whole file for small sources, else a window.
bool load_window(DocContext* src, int64_t offset, int64_t want) {
    CopyRecord* rec = copy_record(src);
    if (!rec) return false;
    CopyRecord& cp = *rec;
    const int64_t size = src->rd.file_size;
    int windowed = 0;
    int64_t cap = job_read_buffer_size(src, &windowed);
    if (!windowed) {
        if (cp.read_buffer && !cp.windowed) return true;
        offset = 0;
    }
    // A window reads what the object in hand needs (at least a megabyte),
    // not a whole window each time: jumps between distant objects must not
    // read the file again and again.  It grows when an object is larger.
    const int64_t chunk = windowed ? kWindowChunk : cap;
    int64_t need = std::min(std::max(chunk, want), size - offset + 1);
    if (need < 1) need = 1;
    if (!cp.read_buffer || cp.read_capacity < need) {
        doc_free(src, cp.read_buffer);
        cp.read_buffer = nullptr;
        cp.read_capacity = 0;
        cp.read_length = 0;
        int64_t alloc = need;
        cp.read_buffer = static_cast<char*>(doc_malloc(src, static_cast<size_t>(alloc)));
        if (!cp.read_buffer) return false;
        cp.read_capacity = alloc;
    }
    cp.windowed = windowed;
    cp.window_base = offset;
    cp.read_length = read_source(src, offset, cp.read_buffer, std::min(need, size - offset));
    return true;
}

// Finds source object `number` where its own header proves it stands
// (reader_object_start).  On success *at and *len give its bytes (through
// "endobj", or up to where the object visibly ends) and *how how it ended.
bool locate_object(DocContext* src, int32_t number, const char** at, size_t* len, ScanResult* result) {
    if (!source_has_object(src, number)) return false;
    CopyRecord* rec = copy_record(src);
    if (!rec) return false;
    CopyRecord& cp = *rec;
    const ReaderFields& rd = src->rd;
    const int64_t off = reader_object_start(src, number);
    if (off <= 0 || off >= rd.file_size) return false;
    if (rd.image) {
        // The whole source is in memory: the object is read where it stands.
        const char* s = reinterpret_cast<const char*>(rd.image) + off;
        size_t n = static_cast<size_t>(rd.file_size - off);
        Header h = parse_header(s, n);
        if (!h.ok || h.num.value != number) return false;
        EndVisit ev{src, off};
        ScanResult r = scan_object(s, n, h.body, ev);
        // A string that does not close inside the object: damage.
        if (string_left_open(r)) return false;
        *at = s;
        *len = r.end;
        *result = r;
        return true;
    }
    int64_t want = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        bool inside = cp.read_buffer && off >= cp.window_base && off < cp.window_base + cp.read_length;
        if ((!inside || want > 0) && !load_window(src, off, want)) return false;
        if (off < cp.window_base || off >= cp.window_base + cp.read_length) break;
        const char* s = cp.read_buffer + (off - cp.window_base);
        size_t n = static_cast<size_t>(cp.window_base + cp.read_length - off);
        bool at_file_end = cp.window_base + cp.read_length >= rd.file_size;
        Header h = parse_header(s, n);
        if (!h.ok || h.num.value != number) {
            // A header cut by the window's end: read again from the object.
            if (!at_file_end && cp.window_base != off && want == 0) {
                want = READER_WINDOW_BYTES;
                continue;
            }
            break;
        }
        EndVisit ev{src, off};
        ScanResult r = scan_object(s, n, h.body, ev);
        if (r.how == LEX_END_DATA && !at_file_end) {
            // The object runs past the window: read it whole.
            want = std::max<int64_t>(static_cast<int64_t>(n) * 2, READER_WINDOW_BYTES);
            continue;
        }
        if (string_left_open(r)) return false;
        *at = s;
        *len = r.end;
        *result = r;
        return true;
    }
    return false;
}

// The start of source object `number` in the source's memory image, when
// the image holds it and its header names it.
bool image_object_start(DocContext* src, int32_t number, const char** at, size_t* n) {
    const ReaderFields& rd = src->rd;
    if (!rd.image || !source_has_object(src, number)) return false;
    const int64_t off = reader_object_start(src, number);
    if (off <= 0 || off >= rd.file_size) return false;
    const char* s = reinterpret_cast<const char*>(rd.image) + off;
    size_t len = static_cast<size_t>(rd.file_size - off);
    Header h = parse_header(s, len);
    if (!h.ok || h.num.value != number) return false;
    *at = s;
    *n = len;
    return true;
}


bool source_integer_object(DocContext* src, int64_t number, int64_t* value) {
    if (!source_has_object(src, number)) return false;
    if (piece_source(src)) return piece_integer_object(src, number, value);
    const ReaderFields& rd = src->rd;
    const int64_t off = reader_object_start(src, static_cast<int32_t>(number));
    if (off <= 0 || off >= rd.file_size) return false;
    char local[256];
    const char* s = local;
    size_t n = 0;
    if (rd.image) {
        s = reinterpret_cast<const char*>(rd.image) + off;
        n = static_cast<size_t>(std::min<int64_t>(rd.file_size - off, sizeof local));
    } else {
        n = static_cast<size_t>(read_source(src, off, local, static_cast<int64_t>(sizeof local)));
    }
    int64_t num = 0;
    size_t body = 0, next = 0;
    if (!lex_read_header(s, n, 0, &num, nullptr, &body) || num != number) return false;
    return lex_read_uint(s, n, lex_skip_white(s, n, body), value, &next) && next < n;
}

// White bytes allowed between the end of the data that /Length gives and
// "endstream".
constexpr size_t kLengthSlack = 32;

namespace {

// What a stream's /Filter or /DecodeParms may hold: filters are names,
// their parameters dictionaries; either may be null, or an array of them.
enum class Coding { kFilter, kParms };

// The value at i is one member of a filter chain of kind k (a name, or a
// dictionary), or null; *next gets the position past it.
bool coding_member(const char* s, size_t n, size_t i, Coding k, size_t* next) {
    if (i >= n) return false;
    if (k == Coding::kFilter && s[i] == '/') {
        *next = lex_skip_regular(s, n, i + 1);
        return true;
    }
    if (k == Coding::kParms && s[i] == '<' && i + 1 < n && s[i + 1] == '<') {
        *next = lex_skip_value(s, n, i);
        return true;
    }
    if (lex_keyword_at(s, n, i, "null")) {
        *next = i + 4;
        return true;
    }
    return false;
}

// The object `number` is one member of a filter chain of kind k, null, an
// array, or not given (a reference to nothing is null; one the file lists
// but does not give is found lost where the copy follows it).  Only its
// first token is looked at.
bool coding_object(DocContext* src, int64_t number, Coding k) {
    if (!source_has_object(src, number)) return true;
    const ReaderFields& rd = src->rd;
    const int64_t off = reader_object_start(src, static_cast<int32_t>(number));
    if (off <= 0 || off >= rd.file_size) return true;
    char local[256];
    const char* t = local;
    size_t n = 0;
    if (piece_source(src)) {
        const int64_t have = reader_piece_need(src, off, static_cast<int64_t>(sizeof local));
        if (have <= 0) return true;
        t = reinterpret_cast<const char*>(rd.pieces) + off;
        n = static_cast<size_t>(have);
    } else if (rd.image) {
        t = reinterpret_cast<const char*>(rd.image) + off;
        n = static_cast<size_t>(std::min<int64_t>(rd.file_size - off, sizeof local));
    } else {
        n = static_cast<size_t>(std::max<int64_t>(read_source(src, off, local, static_cast<int64_t>(sizeof local)), 0));
    }
    int64_t num = 0;
    size_t body = 0, next = 0;
    if (!lex_read_header(t, n, 0, &num, nullptr, &body) || num != number) return true;
    const size_t v = lex_skip_white(t, n, body);
    if (v >= n) return true;
    return t[v] == '[' || coding_member(t, n, v, k, &next);
}

// The /Filter or /DecodeParms value at v of a stream dictionary (its text
// ends at n) is of its kind: a member, null, an array of members, nulls
// and references, or a reference to one of those.  Anything else (a
// number, a string, a key that lost its own value and took another's) is
// damage: no reader decodes the data by it, and copied it would stay so.
bool coding_value_sound(DocContext* src, const char* s, size_t n, size_t v, Coding k) {
    size_t next = 0;
    int64_t number = 0;
    if (v >= n) return true;
    if (coding_member(s, n, v, k, &next)) return true;
    if (lex_read_ref(s, n, v, &number, &next)) return coding_object(src, number, k);
    if (s[v] != '[') return false;
    for (size_t i = v + 1; i < n;) {
        i = lex_skip_white(s, n, i);
        if (i >= n) return false;
        if (s[i] == ']') return true;
        if (!coding_member(s, n, i, k, &next) && !lex_read_ref(s, n, i, &number, &next)) return false;
        i = next;
    }
    return false;
}

// The values of a stream dictionary's /Length, /Filter and /DecodeParms
// (LEX_NONE where absent), read in one pass over its keys: the first key of
// each name counts, as lex_dict_value reads it.
struct StreamKeys {
    size_t length = LEX_NONE;
    size_t filter = LEX_NONE;
    size_t parms = LEX_NONE;
};
StreamKeys stream_keys(const char* s, size_t n, size_t open) {
    StreamKeys k;
    if (open >= n || open + 1 >= n || s[open] != '<' || s[open + 1] != '<') return k;
    size_t i = open + 2;
    for (;;) {
        i = lex_skip_white(s, n, i);
        if (i >= n) return k;
        if (s[i] == '>' && i + 1 < n && s[i + 1] == '>') return k;
        if (s[i] == '/') {
            const size_t e = lex_skip_regular(s, n, i + 1);
            const size_t len = e - i;
            size_t* slot = nullptr;
            if (len >= 7) {
                if (k.length == LEX_NONE && lex_name_is(s + i, len, "/Length", 7)) slot = &k.length;
                else if (k.filter == LEX_NONE && lex_name_is(s + i, len, "/Filter", 7)) slot = &k.filter;
                else if (len >= 12 && k.parms == LEX_NONE && lex_name_is(s + i, len, "/DecodeParms", 12))
                    slot = &k.parms;
            }
            if (slot) {
                *slot = lex_skip_white(s, n, e);
                if (k.length != LEX_NONE && k.filter != LEX_NONE && k.parms != LEX_NONE) return k;
            }
            i = lex_skip_entry_value(s, n, e);
            continue;
        }
        const size_t j = lex_skip_value(s, n, i);
        i = j > i ? j : i + 1;
    }
}

}  // namespace

StreamExtent stream_data_end(DocContext* src, const char* s, size_t n, size_t keyword_at, size_t past_keyword,
                             int depth, bool whole) {
    StreamExtent x;
    // The data begins after the end of line that follows the keyword.
    size_t d = past_keyword;
    if (d < n && s[d] == '\r') ++d;
    if (d < n && s[d] == '\n') ++d;
    // The stream's dictionary: the object's (closed before the keyword).
    const size_t open = depth == 0 ? lex_dict_open(s, n, 0) : LEX_NONE;
    // Its /Length, /Filter and /DecodeParms, read in one pass.
    const StreamKeys keys = open == LEX_NONE ? StreamKeys() : stream_keys(s, n, open);
    // A /Filter or /DecodeParms of the wrong kind: the data reads as
    // nothing (its page unreadable), whatever its end.  Only values before
    // the keyword are the stream dictionary's.
    if (open != LEX_NONE && open < keyword_at) {
        const size_t f = keys.filter, p = keys.parms;
        if ((f < keyword_at && !coding_value_sound(src, s, keyword_at, f, Coding::kFilter)) ||
            (p < keyword_at && !coding_value_sound(src, s, keyword_at, p, Coding::kParms))) {
            x.damaged = true;
            x.endstream = n;
            return x;
        }
    }
    const size_t v = keys.length;
    int64_t declared = -1;
    if (v != LEX_NONE && v < n) {
        int64_t number = 0, value = 0;
        size_t next = 0;
        if (lex_read_ref(s, n, v, &number, &next)) {
            if (source_integer_object(src, number, &value)) declared = value;
        } else if (lex_read_uint(s, n, v, &value, &next) && next < n) {
            declared = value;
        }
    }
    if (declared >= 0 && static_cast<uint64_t>(declared) <= n - d) {
        size_t t = d + static_cast<size_t>(declared);
        const size_t stop = std::min(n, t + kLengthSlack);
        while (t < stop && lex_is_white(static_cast<unsigned char>(s[t]))) ++t;
        if (lex_keyword_at(s, n, t, "endstream")) {
            x.endstream = t;
            return x;
        }
    }
    // Where /Length leads is not at hand yet: nothing is searched before it is.
    if (!whole && declared >= 0 && (static_cast<uint64_t>(declared) > n - d || (n - d) - static_cast<size_t>(declared) < kLengthSlack + 9)) {
        x.endstream = n;
        return x;
    }
    bool cut = false;
    x.endstream = lex_find_stream_stop(s, n, past_keyword, whole, &cut);
    if (cut) {
        // The next object begins before any "endstream".  Data that /Length
        // ends before it, followed by no more than a damaged "endstream
        // endobj", is whole; any other stream was cut short.
        const size_t end = d + static_cast<size_t>(std::max<int64_t>(declared, 0));
        if (declared >= 0 && x.endstream >= d && static_cast<uint64_t>(declared) <= x.endstream - d &&
            lex_stream_tail_only(s, x.endstream, end)) {
            x.endstream = end;
        } else {
            x.damaged = true;
        }
        return x;
    }
    // Data to the first "endstream" that holds another object's text (an
    // "endobj", a header): where its own data ends is not told, and the
    // bytes taken could be other objects'.
    if (x.endstream < n && lex_data_holds_object_text(s, n, past_keyword, x.endstream)) {
        x.damaged = true;
        return x;
    }
    // Only a dictionary that closes right before the keyword is mended.
    if (open == LEX_NONE) return x;
    const size_t close = lex_dict_end(s, n, open);
    if (close == LEX_NONE || lex_skip_white(s, n, close) != keyword_at) return x;
    // The data runs to the end of line before "endstream" (when none ends
    // it, to n: an end of line and "endstream" are written after it).
    size_t e = x.endstream;
    if (e < n) {
        if (e > d && s[e - 1] == '\n') --e;
        if (e > d && s[e - 1] == '\r') --e;
    }
    x.length = e > d ? static_cast<int64_t>(e - d) : 0;
    x.fix = x.length != declared;
    return x;
}

}  // namespace copy_detail

using namespace copy_detail;

namespace {

bool append_bytes(JobCopyBuffer* b, size_t* pos, const char* bytes, size_t n) {
    if (!job_copy_buffer_reserve(b, *pos + n)) return false;
    std::memcpy(b->text + *pos, bytes, n);
    *pos += n;
    return true;
}

// Makes the text in buf end with "endobj" when its object had none.
bool close_object_text(JobCopyBuffer* buf, int how, bool in_stream) {
    if (how == LEX_END_ENDOBJ) return true;
    size_t pos = buf->length;
    const char* tail = in_stream ? "\rendstream endobj" : " endobj";
    if (!append_bytes(buf, &pos, tail, std::strlen(tail))) return false;
    buf->length = pos;
    buf->text[pos] = 0;
    return true;
}

}  // namespace

// ---- source read buffer ------------------------------------------------------------

int64_t job_read_buffer_size(DocContext* source, int* windowed) {
    int w = 0;
    int64_t size = 0;
    if (doc_valid(source) && source->rd.image) {
        size = kReadSlack;  // objects are read from the source's memory image
    } else if (doc_valid(source)) {
        int64_t file = std::max<int64_t>(source->rd.file_size, 0);
        if (file <= JOB_WHOLE_FILE_LIMIT) {
            size = file + kReadSlack;
        } else {
            w = 1;
            int64_t largest = std::min(std::max<int64_t>(source->rd.largest_stream, 0), file);
            size = std::max<int64_t>(JOB_WHOLE_FILE_LIMIT, largest + kReadSlack);
        }
    }
    if (windowed) *windowed = w;
    return size;
}

int job_window_holds_object(DocContext* source, int32_t number) {
    if (!doc_valid(source) || !source_has_object(source, number)) return 0;
    if (source->rd.image) {
        const char* at = nullptr;
        size_t len = 0;
        ScanResult how;
        return locate_object(source, number, &at, &len, &how) && how.how == LEX_END_ENDOBJ ? 1 : 0;
    }
    const CopyRecord* rec = copy_record_if_any(source);
    if (!rec) return 0;
    const CopyRecord& cp = *rec;
    int64_t off = source->rd.obj_offsets[number];
    if (!cp.read_buffer || off < cp.window_base || off >= cp.window_base + cp.read_length) return 0;
    const char* s = cp.read_buffer + (off - cp.window_base);
    size_t n = static_cast<size_t>(cp.window_base + cp.read_length - off);
    Header h = parse_header(s, n);
    if (!h.ok) return 0;
    EndVisit ev{source, off};
    return scan_object(s, n, h.body, ev).how == LEX_END_ENDOBJ ? 1 : 0;
}

int job_fetch_source_object_window(DocContext* source, JobCopyBuffer* buf, int32_t number) {
    if (!doc_valid(source) || !buf) return 0;
    buf->length = 0;
    const char* at = nullptr;
    size_t len = 0;
    ScanResult how;
    if (!locate_object(source, number, &at, &len, &how)) return 0;
    if (!job_copy_buffer_reserve(buf, len + 32)) return 0;
    std::memcpy(buf->text, at, len);
    buf->length = len;
    buf->text[len] = 0;
    if (!close_object_text(buf, how.how, how.in_stream)) { buf->length = 0; return 0; }
    return 1;
}

void job_free_read_buffer(DocContext* source) {
    if (!doc_valid(source)) return;
    CopyRecord* rec = copy_record_if_any(source);
    if (!rec) return;
    CopyRecord& cp = *rec;
    doc_free(source, cp.read_buffer);
    cp.read_buffer = nullptr;
    cp.read_capacity = 0;
    cp.read_length = 0;
    cp.window_base = 0;
    cp.windowed = 0;
}

