// reader_fields: the record of the existing file a document reads or
// extends: reset and release, the source object table, the list of
// rewritten objects, object texts read to their real end, and the memory
// image of the source.  Allocation failures leave a table null with
// capacity 0; every user checks before use.
#include "engine/core/reader_fields.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/source_bound.h"

namespace {

constexpr int32_t kObjectTableStart = 10240;
constexpr int32_t kRewrittenStart = 128;

constexpr size_t kSpare = 70;  // zero bytes after every object copy

bool file_seek(DocContext* ctx, int64_t off) { return ctx->seek && ctx->seek(ctx, off, 0) == 1; }

size_t file_read(DocContext* ctx, char* buf, size_t n) {
    if (!ctx->read || n == 0) return 0;
    return ctx->read(ctx, buf, n);
}

char* dup_bytes(DocContext* ctx, const char* s, size_t n, size_t spare) {
    // Every byte is written below: no zero-filled block is needed.
    char* out = static_cast<char*>(doc_realloc(ctx, nullptr, n + spare));
    if (!out) return nullptr;
    if (n) std::memcpy(out, s, n);
    std::memset(out + n, 0, spare);
    return out;
}

// A walk that holds the literal strings of a source object (its text at
// file offset base) to the object: a line inside one that begins the header
// of an object the table places there ends the walk (LEX_END_STRING).  A
// negative base (text that is not the source's) checks nothing.
struct StringBound {
    DocContext* ctx;
    int64_t base;
    void name(size_t, size_t, int) {}
    void ref(const LexRef&) {}
    bool string_line(const char* s, size_t n, size_t at) {
        return base >= 0 && reader_string_runs_on(ctx, s, n, at, base + static_cast<int64_t>(at));
    }
};

// How the object whose text starts s[0..n) (at file offset base) ends:
// past its real "endobj" (strings, comments and stream data that hold the
// word are stepped over by the lexer) or before the next object's header;
// LEX_END_DATA also when no object header starts the bytes.
LexWalk walk_object_text(DocContext* ctx, const char* s, size_t n, int64_t base) {
    size_t body = 0;
    if (!lex_read_header(s, n, 0, nullptr, nullptr, &body)) return LexWalk();
    StringBound sb{ctx, base};
    return lex_walk_object(s, n, body, sb);
}

// The end of that object; 0 when the bytes end first (a string still open
// included), a string of it runs into the next object, or no object header
// starts them.
size_t object_text_end(DocContext* ctx, const char* s, size_t n, int64_t base) {
    const LexWalk r = walk_object_text(ctx, s, n, base);
    return r.how == LEX_END_DATA || r.how == LEX_END_STRING ? 0 : r.end;
}

// Reads the object at off to its real end into a new block that keeps
// kSpare zero bytes after the text.  False when it has no end in the file.
bool read_object_at(DocContext* ctx, int64_t off, char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    if (off < 0 || off >= ctx->rd.file_size) return false;
    if (ctx->rd.image) {
        const char* s = reinterpret_cast<const char*>(ctx->rd.image) + off;
        size_t end = object_text_end(ctx, s, static_cast<size_t>(ctx->rd.file_size - off), off);
        if (end == 0) return false;
        char* out = dup_bytes(ctx, s, end, kSpare + 1);
        if (!out) return false;
        *text = out;
        *length = end;
        return true;
    }
    if (ctx->rd.pieces) {
        // Read in pieces: a first look, more while the object goes on.
        const int64_t rest = ctx->rd.file_size - off;
        const char* s = reinterpret_cast<const char*>(ctx->rd.pieces) + off;
        for (int64_t look = std::min<int64_t>(4096, rest);; look = std::min(rest, look * 2)) {
            if (reader_piece_need(ctx, off, look) < look) return false;
            const size_t n = static_cast<size_t>(look);
            size_t body = 0;
            if (lex_read_header(s, n, 0, nullptr, nullptr, &body)) {
                const LexWalk w = walk_object_text(ctx, s, n, off);
                const int how = w.how;
                const size_t end = w.end;
                // Ended where a look at the whole rest would end: the token
                // that ended it is followed by a byte at hand (a string
                // that runs into the next object is told on the bytes at
                // hand).
                size_t next_body = 0;
                const bool settled = look == rest || (how == LEX_END_ENDOBJ && end < n) || how == LEX_END_STRING ||
                                     (how == LEX_END_NEXT && lex_read_header(s, n, end, nullptr, nullptr, &next_body) &&
                                      next_body < n);
                if (settled) {
                    if (how == LEX_END_DATA || how == LEX_END_STRING) return false;
                    char* out = dup_bytes(ctx, s, end, kSpare + 1);
                    if (!out) return false;
                    *text = out;
                    *length = end;
                    return true;
                }
            } else if (lex_skip_white(s, n, 0) + 64 < n) {
                return false;  // no header at the offset (not one cut by the look)
            }
            if (look >= rest) return false;
        }
    }
    // A source that is not held in memory: read more until the object ends.
    if (!file_seek(ctx, off)) return false;
    const int64_t room = ctx->rd.file_size - off;
    size_t cap = 4096;
    size_t len = 0;
    char* buf = nullptr;
    for (;;) {
        if (static_cast<int64_t>(cap) > room) cap = static_cast<size_t>(room);
        char* nb = static_cast<char*>(doc_realloc(ctx, buf, cap + kSpare + 1));
        if (!nb) break;
        buf = nb;
        // The string check may read the file elsewhere: the position is
        // set again before each read.
        if (!file_seek(ctx, off + static_cast<int64_t>(len))) break;
        size_t got = file_read(ctx, buf + len, cap - len);
        len += got;
        size_t n = object_text_end(ctx, buf, len, off);
        if (n > 0) {
            std::memset(buf + n, 0, cap + kSpare + 1 - n);
            *text = buf;
            *length = n;
            return true;
        }
        if (got == 0 || static_cast<int64_t>(len) >= room) break;
        cap *= 2;
    }
    doc_free(ctx, buf);
    return false;
}

// Copies n output bytes from offset off (at or after the source's end): the
// part already handed to the file is read back from the guarded append's
// descriptor, the rest from the output buffer.  False when a part cannot be
// had.
bool copy_output_bytes(DocContext* ctx, int64_t off, size_t n, char* dst) {
    const OutputBuffer* ob = ctx->out;
    if (!ob || !ob->start || ob->compressing) return false;
    const int64_t flushed = ob->flushed;
    const int64_t end = flushed + (ob->wp - ob->start);
    if (off < ctx->rd.file_size || off > end || static_cast<int64_t>(n) > end - off) return false;
    size_t done = 0;
    if (off < flushed) {
        const ReaderFields& rd = ctx->rd;
        if (!rd.append_open) return false;
        size_t part = static_cast<size_t>(std::min<int64_t>(flushed - off, static_cast<int64_t>(n)));
        while (done < part) {
            ssize_t k = ::pread(rd.append_fd, dst + done, part - done, static_cast<off_t>(off) + static_cast<off_t>(done));
            if (k <= 0) return false;
            done += static_cast<size_t>(k);
        }
    }
    if (done < n) {
        const int64_t at = off + static_cast<int64_t>(done) - flushed;
        std::memcpy(dst + done, ob->start + at, n - done);
    }
    return true;
}

// An object written again by this document's update, read back from the
// output to its "endobj".
bool read_output_object(DocContext* ctx, int64_t off, char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    if (!ctx->out) return false;
    const int64_t room = out_tell(ctx) - off;
    if (off < ctx->rd.file_size || room <= 0) return false;
    size_t cap = 65536;
    char* buf = nullptr;
    for (;;) {
        if (static_cast<int64_t>(cap) > room) cap = static_cast<size_t>(room);
        char* nb = static_cast<char*>(doc_realloc(ctx, buf, cap + kSpare + 1));
        if (!nb) break;
        buf = nb;
        if (!copy_output_bytes(ctx, off, cap, buf)) break;
        size_t n = object_text_end(ctx, buf, cap, -1);
        if (n > 0) {
            std::memset(buf + n, 0, cap + kSpare + 1 - n);
            *text = buf;
            *length = n;
            return true;
        }
        if (static_cast<int64_t>(cap) >= room) break;
        cap *= 2;
    }
    doc_free(ctx, buf);
    return false;
}

bool grow_object_table(DocContext* ctx, int32_t number) {
    ReaderFields& rd = ctx->rd;
    if (number < rd.obj_capacity) return true;
    int64_t cap = rd.obj_capacity > 0 ? rd.obj_capacity : 10240;
    int64_t want = (number / cap + 1) * cap;
    if (want > static_cast<int64_t>(READER_MAX_OBJECT) + 1) want = static_cast<int64_t>(READER_MAX_OBJECT) + 1;
    auto* offs = static_cast<int64_t*>(doc_realloc(ctx, rd.obj_offsets, sizeof(int64_t) * static_cast<size_t>(want)));
    if (!offs) return false;
    rd.obj_offsets = offs;
    auto* gens = static_cast<int32_t*>(doc_realloc(ctx, rd.obj_generations, sizeof(int32_t) * static_cast<size_t>(want)));
    if (!gens) return false;  // offsets grew; capacity stays until both did
    rd.obj_generations = gens;
    for (int64_t i = rd.obj_capacity; i < want; ++i) {
        offs[i] = -1;
        gens[i] = -1;
    }
    rd.obj_capacity = static_cast<int32_t>(want);
    return true;
}

void free_page_table(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.page_texts) {
        for (int32_t i = 0; i < rd.page_slots; ++i) doc_free(ctx, rd.page_texts[i]);
    }
    doc_free(ctx, rd.page_texts);
    doc_free(ctx, rd.page_numbers);
    rd.page_texts = nullptr;
    rd.page_numbers = nullptr;
    rd.page_slots = 0;
}

}  // namespace

void reader_fields_free(DocContext* ctx) {
    if (!ctx) return;
    // An update that was never finished is cut back: the file keeps its
    // original bytes.
    out_append_abandon(ctx);
    ReaderFields& rd = ctx->rd;
    doc_free(ctx, rd.catalog_text);
    rd.catalog_text = nullptr;
    doc_free(ctx, rd.root_text);
    rd.root_text = nullptr;
    doc_free(ctx, rd.obj_offsets);
    rd.obj_offsets = nullptr;
    doc_free(ctx, rd.obj_generations);
    rd.obj_generations = nullptr;
    rd.obj_capacity = 0;
    doc_free(ctx, rd.rewritten);
    rd.rewritten = nullptr;
    rd.rewritten_capacity = 0;
    rd.rewritten_count = 0;
    doc_free(ctx, rd.rewritten_seen);
    rd.rewritten_seen = nullptr;
    rd.rewritten_seen_bytes = 0;
    free_page_table(ctx);
    for (char*& s : rd.info) {
        doc_free(ctx, s);
        s = nullptr;
    }
    doc_free(ctx, rd.input_name);
    rd.input_name = nullptr;
    doc_free(ctx, rd.id1_whole);
    rd.id1_whole = nullptr;
    doc_free(ctx, rd.image);
    rd.image = nullptr;
    rd.image_pos = 0;
    for (uint8_t** block : {&rd.pieces, &rd.piece_present, &rd.piece_starts}) {
        doc_free(ctx, *block);
        *block = nullptr;
    }
    rd.piece_plan = 0;
    rd.piece_fd = -1;
}

void reader_fields_reset(DocContext* ctx) {
    if (!ctx) return;
    // The document's kind is set by the opener before the tables are reset.
    const int32_t mode = ctx->mode;
    const int32_t variant = ctx->rd.variant;
    const int32_t piecewise = ctx->rd.piecewise;
    reader_fields_free(ctx);
    std::memset(&ctx->rd, 0, sizeof ctx->rd);
    ReaderFields& rd = ctx->rd;
    rd.variant = variant;
    rd.piecewise = piecewise;
    rd.piece_fd = -1;
    rd.header_offset = 16;
    rd.append_fd = -1;
    rd.append_origin = -1;
    rd.overlay_page = -1;

    // Only a document over an existing file has a source object table; an
    // output document (a split may make thousands) keeps none.
    if (mode == JOB_MODE_SOURCE || mode == JOB_MODE_REWRITE) {
        rd.obj_offsets = static_cast<int64_t*>(doc_malloc(ctx, sizeof(int64_t) * kObjectTableStart));
        rd.obj_generations = static_cast<int32_t*>(doc_malloc(ctx, sizeof(int32_t) * kObjectTableStart));
        if (rd.obj_offsets && rd.obj_generations) {
            for (int32_t i = 0; i < kObjectTableStart; ++i) {
                rd.obj_offsets[i] = -1;
                rd.obj_generations[i] = -1;
            }
            rd.obj_capacity = kObjectTableStart;
        } else {
            doc_free(ctx, rd.obj_offsets);
            doc_free(ctx, rd.obj_generations);
            rd.obj_offsets = nullptr;
            rd.obj_generations = nullptr;
        }
    }

    rd.rewritten = static_cast<int32_t*>(doc_malloc(ctx, sizeof(int32_t) * (kRewrittenStart + 1)));
    if (rd.rewritten) {
        for (int32_t i = 0; i <= kRewrittenStart; ++i) rd.rewritten[i] = -1;
        rd.rewritten_capacity = kRewrittenStart;
    }
}

// ---- object table and object texts ------------------------------------------

// Largest object number a table may be grown for: bounded by the file size
// (with a floor for small hand-made files) and READER_MAX_OBJECT.
int32_t reader_object_limit(const DocContext* ctx) {
    int64_t lim = ctx->rd.file_size > 65536 ? ctx->rd.file_size : 65536;
    return lim > READER_MAX_OBJECT ? READER_MAX_OBJECT : static_cast<int32_t>(lim);
}

int64_t reader_known_offset(DocContext* ctx, int32_t number) {
    const ReaderFields& rd = ctx->rd;
    if (number < 1 || number >= rd.obj_capacity || !rd.obj_offsets) return -1;
    int64_t off = rd.obj_offsets[number];
    if (off < 0) return -1;
    // An object an update wrote again lies in the appended output.
    if (off >= rd.file_size && !(ctx->out && off < out_tell(ctx))) return -1;
    return off;
}

void reader_record_object(DocContext* ctx, int32_t number, int64_t offset, int32_t generation, int mode) {
    if (!doc_valid(ctx) || number < 0 || number > READER_MAX_OBJECT) return;
    ReaderFields& rd = ctx->rd;
    if (mode == 2) {
        reader_mark_rewritten(ctx, number);
        return;
    }
    if (rd.file_size > 0 && number > reader_object_limit(ctx)) return;
    if (!grow_object_table(ctx, number)) return;
    if (offset < 0 && offset != READER_OFFSET_PAST_END) offset = -2;
    if (mode == 1) {
        rd.obj_offsets[number] = offset;
        rd.obj_generations[number] = generation;
        reader_mark_rewritten(ctx, number);
        return;
    }
    if (rd.obj_offsets[number] == -1) {
        rd.obj_offsets[number] = offset;
        if (generation > 0) rd.obj_generations[number] = generation;
    }
}

namespace {

// The bit of an object number in the list's bitmap, the bitmap grown to hold
// it; null when the number is out of range or the bitmap cannot grow.
uint8_t* rewritten_bit(DocContext* ctx, int32_t number) {
    ReaderFields& rd = ctx->rd;
    if (number < 0 || number > READER_MAX_OBJECT) return nullptr;
    const int32_t need = number / 8 + 1;
    if (need > rd.rewritten_seen_bytes) {
        int32_t size = rd.rewritten_seen_bytes > 0 ? rd.rewritten_seen_bytes : 1024;
        while (size < need) size *= 2;
        auto* map = static_cast<uint8_t*>(doc_realloc(ctx, rd.rewritten_seen, static_cast<size_t>(size)));
        if (!map) return nullptr;
        if (rd.rewritten_seen_bytes == 0) {
            // A new bitmap learns the numbers already listed.
            std::memset(map, 0, static_cast<size_t>(size));
            for (int32_t i = 0; i < rd.rewritten_count; ++i) {
                const int32_t n = rd.rewritten[i];
                if (n >= 0 && n / 8 < size) map[n / 8] |= uint8_t(1u << (n % 8));
            }
        } else {
            std::memset(map + rd.rewritten_seen_bytes, 0, static_cast<size_t>(size - rd.rewritten_seen_bytes));
        }
        rd.rewritten_seen = map;
        rd.rewritten_seen_bytes = size;
    }
    return rd.rewritten_seen + number / 8;
}

}  // namespace

int reader_mark_rewritten(DocContext* ctx, int32_t number) {
    // -1 ends the list: it is never an entry.
    if (!doc_valid(ctx) || number == -1) return 1;
    ReaderFields& rd = ctx->rd;
    uint8_t* bit = rewritten_bit(ctx, number);
    const uint8_t mask = uint8_t(1u << ((number >= 0 ? number : 0) % 8));
    if (bit) {
        if (*bit & mask) return 1;
    } else {
        for (int32_t i = 0; i < rd.rewritten_count; ++i) {
            if (rd.rewritten[i] == number) return 1;
        }
    }
    const int32_t i = rd.rewritten_count;
    if (i >= rd.rewritten_capacity) {
        int32_t cap = rd.rewritten_capacity > 0 ? rd.rewritten_capacity * 2 : 128;
        auto* list = static_cast<int32_t*>(doc_realloc(ctx, rd.rewritten, sizeof(int32_t) * (static_cast<size_t>(cap) + 1)));
        if (!list) return 1;
        for (int32_t k = rd.rewritten_capacity; k <= cap; ++k) list[k] = -1;
        rd.rewritten = list;
        rd.rewritten_capacity = cap;
    }
    rd.rewritten[i] = number;
    rd.rewritten_count = i + 1;
    if (bit) *bit |= mask;
    return 1;
}

namespace {

// True when the text starts with the header of object `number`.
bool has_header_of(const char* text, size_t n, int32_t number) {
    int64_t num = 0;
    return text && lex_read_header(text, n, 0, &num, nullptr, nullptr) && num == number;
}

// The generation a section gives the object (0 when it gave none above 0).
int64_t expected_generation(const ReaderFields& rd, int32_t number) {
    if (!rd.obj_generations || number < 0 || number >= rd.obj_capacity) return 0;
    return rd.obj_generations[number] > 0 ? rd.obj_generations[number] : 0;
}

// The offset of the header "number generation obj" that stands at off
// (after white space and comments) and starts a token: the byte before it is
// white space or a delimiter, so that the "3 0 obj" of "13 0 obj" never
// counts as object 3.  -1 when there is none.
int64_t header_proven_at(DocContext* ctx, int64_t off, int32_t number, int64_t generation) {
    const int64_t size = ctx->rd.file_size;
    if (off < 0 || off >= size) return -1;
    const int64_t from = off > 0 ? off - 1 : 0;
    const int64_t to = off + 96 < size ? off + 96 : size;
    char* copy = nullptr;
    const char* s = reader_source_span(ctx, from, to, &copy);
    if (!s) return -1;
    const size_t n = static_cast<size_t>(to - from);
    const size_t at = static_cast<size_t>(off - from);
    int64_t found = -1;
    const size_t h = lex_skip_white(s, n, at);
    const unsigned char before = h > 0 ? static_cast<unsigned char>(s[h - 1]) : ' ';
    int64_t num = -1, gen = -1;
    if (((h == 0 && off == 0) || lex_is_white(before) || lex_is_delim(before)) &&
        lex_read_header(s, n, h, &num, &gen, nullptr) && num == number && gen == generation)
        found = from + static_cast<int64_t>(h);
    doc_free(ctx, copy);
    return found;
}

}  // namespace

const char* reader_source_span(DocContext* ctx, int64_t from, int64_t to, char** copy) {
    *copy = nullptr;
    if (!doc_valid(ctx)) return nullptr;
    const ReaderFields& rd = ctx->rd;
    if (from < 0 || to > rd.file_size || to <= from) return nullptr;
    const size_t n = static_cast<size_t>(to - from);
    if (rd.image) return reinterpret_cast<const char*>(rd.image) + from;
    if (rd.pieces) {
        if (reader_piece_need(ctx, from, static_cast<int64_t>(n)) < static_cast<int64_t>(n)) return nullptr;
        return reinterpret_cast<const char*>(rd.pieces) + from;
    }
    char* c = static_cast<char*>(doc_malloc(ctx, n));
    if (!c || !file_seek(ctx, from) || file_read(ctx, c, n) != n) {
        doc_free(ctx, c);
        return nullptr;
    }
    *copy = c;
    return c;
}

int64_t reader_object_start(DocContext* ctx, int32_t number) {
    if (!doc_valid(ctx)) return -1;
    const int64_t off = reader_known_offset(ctx, number);
    if (off < 0) return -1;
    // An object an update wrote again lies in the appended output.
    if (off >= ctx->rd.file_size) return off;
    const int64_t generation = expected_generation(ctx->rd, number);
    if (int64_t at = header_proven_at(ctx, off, number, generation); at >= 0) return at;
    // Offsets counted from the header rather than the file start.
    const int32_t h = ctx->rd.header_offset;
    if (h > 0 && h < 16) {
        if (int64_t at = header_proven_at(ctx, off + h, number, generation); at >= 0) return at;
    }
    // No header of its own where the entry says: the file is damaged.  A
    // header found nearby could be an older copy of the object while the
    // one the file ends with lies further on, and only a scan of the whole
    // file (which this reader does not make) could tell them apart.
    return -1;
}

int reader_string_runs_on(DocContext* ctx, const char* s, size_t n, size_t at, int64_t offset) {
    if (!doc_valid(ctx) || offset <= 0 || offset >= ctx->rd.file_size) return 0;
    int64_t number = 0;
    if (!lex_read_header(s, n, at, &number, nullptr, nullptr) || number < 1 || number > READER_MAX_OBJECT) return 0;
    return reader_object_start(ctx, static_cast<int32_t>(number)) == offset ? 1 : 0;
}

int reader_object_listed(DocContext* ctx, int32_t number) {
    if (!doc_valid(ctx)) return 0;
    const ReaderFields& rd = ctx->rd;
    if (number < 1 || number >= rd.obj_capacity || !rd.obj_offsets) return 0;
    const int64_t off = rd.obj_offsets[number];
    return off >= 0 || off == READER_OFFSET_PAST_END ? 1 : 0;
}

int reader_fetch_object(DocContext* ctx, int32_t number, char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    const int64_t at = reader_object_start(ctx, number);
    if (at < 0) return 0;
    if (at >= ctx->rd.file_size) return read_output_object(ctx, at, text, length) ? 1 : 0;
    if (read_object_at(ctx, at, text, length) && has_header_of(*text, *length, number)) return 1;
    doc_free(ctx, *text);
    *text = nullptr;
    *length = 0;
    return 0;
}


// ---- memory image of the source --------------------------------------------------

namespace {

// Every source is read into memory once (a few large reads); the reader and
// the copier then go from object to object without a system call each.  A
// source too large to be held stays on the file.
constexpr int64_t kImageLimit = int64_t(1) << 40;

// Asks for large pages under a large block that is about to be filled
// whole: one fault maps 2 MB instead of 4 KB.  Only a hint; the block's
// bytes are the same either way.
void advise_large_pages(void* block, size_t n) {
    constexpr uintptr_t kLarge = uintptr_t(1) << 21;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + n) & ~(kLarge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

size_t image_read(DocContext* ctx, void* bytes, size_t n) {
    ReaderFields& rd = ctx->rd;
    if (!rd.image || rd.image_pos >= rd.file_size) return 0;
    const int64_t left = rd.file_size - rd.image_pos;
    const size_t k = static_cast<int64_t>(n) < left ? n : static_cast<size_t>(left);
    std::memcpy(bytes, rd.image + rd.image_pos, k);
    rd.image_pos += static_cast<int64_t>(k);
    return k;
}

int image_seek(DocContext* ctx, int64_t offset, int whence) {
    ReaderFields& rd = ctx->rd;
    const int64_t from = whence == 2 ? rd.file_size : whence == 1 ? rd.image_pos : 0;
    if ((offset > 0 && from > INT64_MAX - offset)) return 0;
    const int64_t to = from + offset;
    if (to < 0) return 0;
    rd.image_pos = to;
    return 1;
}

int64_t image_tell(DocContext* ctx) { return ctx->rd.image_pos; }

size_t piece_read(DocContext* ctx, void* bytes, size_t n) {
    ReaderFields& rd = ctx->rd;
    if (!rd.pieces || rd.image_pos >= rd.file_size) return 0;
    const int64_t have = reader_piece_need(ctx, rd.image_pos, static_cast<int64_t>(n));
    if (have <= 0) return 0;
    const size_t k = static_cast<size_t>(have);
    std::memcpy(bytes, rd.pieces + rd.image_pos, k);
    rd.image_pos += have;
    return k;
}

// A bounded source read in pieces: the file callbacks read from the file
// at the position (the scanners and the copier's read buffer keep their own
// windows), so what they read is never kept in the pieces.  A read that
// ends before the file's recorded end means the file shrank: the source is
// then reported as changed.
size_t piece_file_read(DocContext* ctx, void* bytes, size_t n) {
    ReaderFields& rd = ctx->rd;
    if (rd.piece_fd < 0 || rd.image_pos >= rd.file_size || n == 0) return 0;
    const int64_t left = rd.file_size - rd.image_pos;
    const size_t want = static_cast<int64_t>(n) < left ? n : static_cast<size_t>(left);
    size_t got = 0;
    while (got < want) {
        const ssize_t k = ::pread(rd.piece_fd, static_cast<char*>(bytes) + got, want - got,
                                  static_cast<off_t>(rd.image_pos) + static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    if (got < want) rd.piece_short = 1;
    rd.image_pos += static_cast<int64_t>(got);
    return got;
}

}  // namespace

void reader_load_image(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.file_size <= 0 || rd.file_size > kImageLimit || !ctx->seek(ctx, 0, 0)) return;
    // The whole block is filled by the reads below (or freed).
    auto* image = static_cast<uint8_t*>(doc_realloc(ctx, nullptr, static_cast<size_t>(rd.file_size)));
    if (!image) return;
    advise_large_pages(image, static_cast<size_t>(rd.file_size));
    size_t got = 0;
    const size_t want = static_cast<size_t>(rd.file_size);
    while (got < want) {
        size_t k = ctx->read(ctx, image + got, want - got);
        if (k == 0) break;
        got += k;
    }
    if (got != want) {
        doc_free(ctx, image);
        return;
    }
    rd.image = image;
    rd.image_pos = 0;
    ctx->read = image_read;
    ctx->seek = image_seek;
    ctx->tell = image_tell;
}


void reader_load_pieces(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.file_size <= 0 || rd.file_size > kImageLimit || !ctx->file) return;
    const int fd = fileno(ctx->file);
    if (fd < 0) return;
    const int64_t count = (rd.file_size + READER_PIECE_BYTES - 1) / READER_PIECE_BYTES;
    // The block is only reserved: a piece's memory is touched when it is
    // filled, so the stream data that is never read costs no memory.
    auto* pieces = static_cast<uint8_t*>(doc_realloc(ctx, nullptr, static_cast<size_t>(rd.file_size)));
    auto* present = static_cast<uint8_t*>(doc_calloc(ctx, static_cast<size_t>(count)));
    if (!pieces || !present) {
        doc_free(ctx, pieces);
        doc_free(ctx, present);
        return;
    }
    rd.pieces = pieces;
    rd.piece_present = present;
    rd.piece_fd = fd;
    rd.piece_short = 0;
    rd.piece_held = 0;
    rd.piece_bounded = rd.file_size > source_whole_limit() ? 1 : 0;
    rd.image_pos = 0;
    ctx->read = rd.piece_bounded ? piece_file_read : piece_read;
    ctx->seek = image_seek;
    ctx->tell = image_tell;
}

namespace {

// Pieces read ahead at most, past the bytes asked for.
constexpr int64_t kPiecesAhead = 64;
// A source whose pieces without an object start (the inside of large
// streams) are less than this share of it is read whole: the few bytes it
// could leave unread do not pay for the many small reads.
constexpr int64_t kSparsePercent = 25;

// Plans the reading once the cross-reference table is known: marks the
// pieces in which an object starts, and reads a source with little large
// stream data whole.
void plan_pieces(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    rd.piece_plan = 1;
    const int64_t count = (rd.file_size + READER_PIECE_BYTES - 1) / READER_PIECE_BYTES;
    auto* starts = static_cast<uint8_t*>(doc_calloc(ctx, static_cast<size_t>(count)));
    if (!starts) return;  // no read-ahead
    int64_t marked = 0;
    auto mark = [&](int64_t off) {
        if (off < 0 || off >= rd.file_size) return;
        uint8_t& m = starts[off / READER_PIECE_BYTES];
        if (!m) ++marked;
        m = 1;
    };
    for (int32_t k = 0; rd.obj_offsets && k < rd.obj_capacity; ++k) mark(rd.obj_offsets[k]);
    mark(rd.xref_offset);
    mark(rd.file_size - 1);
    rd.piece_starts = starts;
    if (!rd.piece_bounded && (count - marked) * 100 < count * kSparsePercent) {
        rd.piece_plan = 2;
        advise_large_pages(rd.pieces, static_cast<size_t>(rd.file_size));
        reader_piece_need(ctx, 0, rd.file_size);
    }
}

}  // namespace

int64_t reader_piece_need(DocContext* ctx, int64_t offset, int64_t n) {
    ReaderFields& rd = ctx->rd;
    if (!rd.pieces || offset < 0 || offset >= rd.file_size || n <= 0) return 0;
    if (!rd.piece_plan && rd.xref_offset > 0) plan_pieces(ctx);
    const int64_t end = n > rd.file_size - offset ? rd.file_size : offset + n;
    int64_t piece = offset / READER_PIECE_BYTES;
    const int64_t last = (end - 1) / READER_PIECE_BYTES;
    const int64_t count = (rd.file_size + READER_PIECE_BYTES - 1) / READER_PIECE_BYTES;
    while (piece <= last) {
        if (rd.piece_present[piece]) {
            ++piece;
            continue;
        }
        // A run of missing pieces is read with one call, with the pieces
        // after it in which objects start (the objects near an object are
        // usually asked for next; the inside of a large stream is not).
        int64_t stop = piece;
        while (stop + 1 <= last && !rd.piece_present[stop + 1]) ++stop;
        const int64_t ahead = std::min(last + kPiecesAhead, count - 1);
        while (rd.piece_starts && stop + 1 <= ahead && !rd.piece_present[stop + 1] && rd.piece_starts[stop + 1])
            ++stop;
        const int64_t from = piece * READER_PIECE_BYTES;
        const int64_t to = std::min((stop + 1) * READER_PIECE_BYTES, rd.file_size);
        int64_t got = 0;
        while (from + got < to) {
            const ssize_t k = ::pread(rd.piece_fd, rd.pieces + from + got, static_cast<size_t>(to - from - got),
                                      static_cast<off_t>(from + got));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            got += k;
        }
        // Whole pieces only count as present; a short read means the file
        // shrank or failed under us.
        const int64_t whole = from + got >= rd.file_size ? stop + 1 : piece + got / READER_PIECE_BYTES;
        for (int64_t p = piece; p < whole; ++p) rd.piece_present[p] = 1;
        rd.piece_held += (whole - piece) * READER_PIECE_BYTES;
        if (from + got < to) {
            rd.piece_short = 1;
            const int64_t have = from + got > offset ? from + got - offset : 0;
            return std::min(have, end - offset);
        }
        piece = stop + 1;
    }
    return end - offset;
}

void reader_piece_trim(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    // A quarter of the whole-read bound at most: a source of a process
    // with little memory keeps less.
    const int64_t keep = std::min(READER_PIECE_KEEP, source_whole_limit() / 4);
    if (!rd.pieces || !rd.piece_bounded || rd.piece_held <= keep) return;
    // The whole pages inside the block go back to the system; the bytes at
    // its two ends share a page with other memory and simply stay.  Every
    // piece is marked absent, so nothing is read from the block before it
    // was read again.
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(rd.pieces);
    const uintptr_t from = (at + page - 1) & ~(page - 1);
    const uintptr_t to = (at + static_cast<uintptr_t>(rd.file_size)) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    const int64_t count = (rd.file_size + READER_PIECE_BYTES - 1) / READER_PIECE_BYTES;
    std::memset(rd.piece_present, 0, static_cast<size_t>(count));
    rd.piece_held = 0;
}
