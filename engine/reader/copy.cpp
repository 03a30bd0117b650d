// copy: the raw object copier (see copy.h for the rules it keeps).
//
// Objects are scanned token by token with the engine's lexer over an
// explicit end: strings (with their nesting and escapes), hexadecimal
// strings, comments and stream data are stepped over, so that only real references are renumbered and the
// scan never runs past the bytes it was given.  Renumbering writes into a
// second buffer and swaps, so an object with many references costs one pass.
#include "engine/reader/copy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/reader/copy_internal.h"

namespace copy_detail {

// ---- allocation helpers ------------------------------------------------------

bool reflist_push(DocContext* ctx, JobRefList* l, int32_t v) {
    if (l->count + 1 >= l->capacity) {
        int32_t cap = l->capacity ? l->capacity * 2 : 300;
        auto* p = static_cast<int32_t*>(doc_realloc(ctx, l->items, sizeof(int32_t) * static_cast<size_t>(cap)));
        if (!p) return false;
        l->items = p;
        l->capacity = cap;
    }
    l->items[l->count++] = v;
    l->items[l->count] = 0;
    return true;
}

void reflist_free(DocContext* ctx, JobRefList* l) {
    doc_free(ctx, l->items);
    *l = JobRefList();
}

bool is_page_object(DocContext* src, const int32_t* skip, int64_t number) {
    const CopyRecord* rec = copy_record_if_any(src);
    if (rec && rec->page_bits && rec->page_bits_of == skip) {
        const CopyRecord& cp = *rec;
        if (number < 0 || number >= cp.page_bits_count) return false;
        return (cp.page_bits[number >> 3] >> (number & 7)) & 1;
    }
    if (!skip) return false;
    for (const int32_t* p = skip; *p; ++p)
        if (*p == number) return true;
    return false;
}

// Builds the page bit index of the source from the skip list (once per list).
void index_skip_list(DocContext* src, const int32_t* skip) {
    CopyRecord* rec = copy_record(src);
    if (!skip || !rec) return;
    CopyRecord& cp = *rec;
    // The list a page copy holds is indexed once, not once per page.
    if (cp.page_bits && cp.page_bits_of == skip) return;
    uint64_t sum = 0;
    int32_t highest = 0;
    for (const int32_t* p = skip; *p; ++p) {
        sum = sum * 31 + static_cast<uint32_t>(*p);
        if (*p > highest && *p <= JOB_MAX_OBJECT_NUMBER) highest = *p;
    }
    if (cp.page_bits && cp.page_bits_of == skip && cp.page_bits_sum == static_cast<int64_t>(sum)) return;
    doc_free(src, cp.page_bits);
    cp.page_bits = nullptr;
    cp.page_bits_of = nullptr;
    int32_t count = highest + 1;
    auto* bits = static_cast<uint8_t*>(doc_malloc(src, static_cast<size_t>(count) / 8 + 1));
    if (!bits) return;  // the linear search stands in
    std::memset(bits, 0, static_cast<size_t>(count) / 8 + 1);
    for (const int32_t* p = skip; *p; ++p)
        if (*p > 0 && *p <= JOB_MAX_OBJECT_NUMBER) bits[*p >> 3] |= static_cast<uint8_t>(1u << (*p & 7));
    cp.page_bits = bits;
    cp.page_bits_count = count;
    cp.page_bits_of = skip;
    cp.page_bits_sum = static_cast<int64_t>(sum);
}
}  // namespace copy_detail

using namespace copy_detail;

namespace {

// Renumbers buf (own number to own_output, references by the table).
// below: the object was reached through a /Resources; mark: references to
// copy are pushed with kBelowResources where they stand below one.
int64_t renumber_text(DocContext* src, DocContext* out, JobCopyBuffer* buf, JobRefList* refs,
                      const int32_t* skip, JobWorkTable* table, int32_t tag, bool check_keys,
                      int32_t own_output, bool below = false, bool mark = false) {
    Header h = parse_header(buf->text, buf->length);
    if (!h.ok) return -1;
    Renumberer rn{src, out, buf, refs, skip, table, tag, check_keys, buf->text};
    rn.below = below;
    rn.mark = mark;
    if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
    ScanResult r = scan_object(buf->text, buf->length, h.body, rn);
    if (rn.damaged || string_left_open(r) || lex_walk_out_of_shape(r)) return -2;
    if (rn.failed || !rn.emit_upto(r.end)) return -1;
    if (r.how != LEX_END_ENDOBJ) {
        const char* tail = r.in_stream ? "\rendstream endobj" : " endobj";
        if (!rn.emit(tail, std::strlen(tail))) return -1;
    }
    std::swap(buf->text, buf->scratch);
    std::swap(buf->capacity, buf->scratch_capacity);
    buf->length = rn.pos;
    buf->text[buf->length] = 0;
    return static_cast<int64_t>(buf->length);
}

void write_object(DocContext* out, int32_t number, const JobCopyBuffer* buf) {
    if (!obj_begin_foreign(out, number)) return;
    out_write(out, buf->text, buf->length);
    out_write(out, "\r\n", 2);
}

// Renumbers the object that starts at s (in the source's memory image) and
// writes it at once: the renumbered part from the scratch buffer, the rest
// (usually stream data) straight from the image, so that the object is
// lexed once and its data copied once.  1, or -1 when memory runs out.
int renumber_and_write(DocContext* src, DocContext* out, JobCopyBuffer* buf, const char* s, size_t n,
                       JobRefList* refs, const int32_t* skip, JobWorkTable* table, int32_t tag,
                       int32_t own_output, bool below) {
    Header h = parse_header(s, n);
    if (!h.ok) return -1;
    Renumberer rn{src, out, buf, refs, skip, table, tag, false, s};
    rn.below = below;
    rn.mark = true;
    rn.base = s - reinterpret_cast<const char*>(src->rd.image);
    if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
    ScanResult r = scan_object(s, n, h.body, rn);
    if (rn.failed) return -1;
    // A string that does not close inside the object (n reaches the end of
    // the file) is damage: copied, it would take in the objects after it.
    // So is a dictionary or array closed in the other kind or left open: it
    // reads as something else to the next reader.
    if (rn.damaged || string_left_open(r) || lex_walk_out_of_shape(r)) return -2;
    if (!obj_begin_foreign(out, own_output)) return -1;
    out_write(out, buf->scratch, rn.pos);
    if (r.end > rn.done) out_write(out, s + rn.done, r.end - rn.done);
    if (r.how != LEX_END_ENDOBJ) out_puts(out, r.in_stream ? "\rendstream endobj" : " endobj");
    out_write(out, "\r\n", 2);
    return 1;
}

// Copies the object in buf and every object it reaches.  forced_output: the
// output number of the first object when it must get a fresh one (0 none).
int copy_tree(DocContext* src, DocContext* out, JobCopyBuffer* buf, const int32_t* skip,
              JobWorkTable* table, int32_t tag, bool check_keys, int32_t forced_output) {
    Header h = parse_header(buf->text, buf->length);
    if (!h.ok || h.num.value < 1 || h.num.value > JOB_MAX_OBJECT_NUMBER) return 0;
    int32_t own = forced_output;
    if (!own && job_map_object_number(out, table, tag, static_cast<int32_t>(h.num.value), &own) < 0) return -1;
    if (job_written_has(out, own)) return 0;

    JobRefList pending;  // source numbers still to copy, used as a stack
    JobRefList refs;
    HitList hits;
    hits.owner = out;
    hits.src = src;
    int result = 1;
    int64_t len = renumber_text(src, out, buf, &refs, skip, table, tag, check_keys, own, false, true);
    if (len < 0) { reflist_free(out, &refs); return static_cast<int>(len); }
    job_written_add(out, own);
    write_object(out, own, buf);
    for (;;) {
        // Children go on the stack in reverse so they are copied in order.
        for (int32_t k = refs.count - 1; k >= 0; --k)
            if (!reflist_push(out, &pending, refs.items[k])) { result = -1; break; }
        refs.count = 0;
        if (result < 0 || pending.count == 0) break;
        const int32_t item = pending.items[--pending.count];
        const bool below = (item & kBelowResources) != 0;
        const int32_t number = item & ~kBelowResources;
        int32_t output = 0;
        if (job_map_object_number(out, table, tag, number, &output) < 0) { result = -1; break; }
        if (job_written_has(out, output)) continue;
        if (piece_source(src)) {
            // An object that cannot be read is lost to damage.
            int r = copy_piece_object(src, out, buf, &hits, number, &refs, skip, table, tag, output, below);
            if (r <= 0) { result = r < 0 ? r : -2; break; }
            job_written_add(out, output);
            continue;
        }
        const char* at = nullptr;
        size_t n = 0;
        if (image_object_start(src, number, &at, &n)) {
            int r = renumber_and_write(src, out, buf, at, n, &refs, skip, table, tag, output, below);
            if (r < 0) { result = r; break; }
            job_written_add(out, output);
            continue;
        }
        // Every object followed is listed in the table: one whose own header
        // is not found is lost to damage, never written as null.
        if (!job_fetch_source_object_window(src, buf, number)) { result = -2; break; }
        if (int64_t r = renumber_text(src, out, buf, &refs, skip, table, tag, false, output, below, true); r < 0) {
            result = static_cast<int>(r);
            break;
        }
        job_written_add(out, output);
        write_object(out, output, buf);
    }
    reflist_free(out, &refs);
    reflist_free(out, &pending);
    hits.release();
    return result;
}

int32_t read_own_number(const char* text, size_t n) {
    Header h = parse_header(text, n);
    if (!h.ok || h.num.value > JOB_MAX_OBJECT_NUMBER) return 0;
    return static_cast<int32_t>(h.num.value);
}

}  // namespace

// ---- copy buffer ---------------------------------------------------------------------

int job_copy_buffer_init(DocContext* source, JobCopyBuffer* buf) {
    if (!doc_valid(source) || !buf) return 0;
    *buf = JobCopyBuffer();
    buf->owner = source;
    int windowed = 0;
    int64_t size = job_read_buffer_size(source, &windowed);
    // The buffer grows on demand; a large window need not be mirrored up front.
    size = std::min<int64_t>(size, JOB_WHOLE_FILE_LIMIT);
    return job_copy_buffer_reserve(buf, static_cast<size_t>(size) + kCopySlack);
}

void job_copy_buffer_free(JobCopyBuffer* buf) {
    if (!buf || !buf->owner) return;
    doc_free(buf->owner, buf->text);
    doc_free(buf->owner, buf->scratch);
    DocContext* owner = buf->owner;
    *buf = JobCopyBuffer();
    buf->owner = owner;
}

int job_copy_buffer_reserve(JobCopyBuffer* buf, size_t n) {
    if (!buf || !doc_valid(buf->owner)) return 0;
    if (n + 1 <= buf->capacity && buf->text) return 1;
    size_t cap = std::max<size_t>(buf->capacity * 2, n + 1 + 1024);
    auto* p = static_cast<char*>(doc_realloc(buf->owner, buf->text, cap));
    if (!p) return 0;
    buf->text = p;
    buf->capacity = cap;
    return 1;
}

int job_renumber_in_place(JobCopyBuffer* buf, size_t position, int32_t new_number) {
    if (!buf || !buf->text || position > buf->length) return -1;
    char* s = buf->text;
    size_t n = buf->length;
    size_t a = skip_white(s, n, position);
    size_t b = a;
    while (b < n && is_digit(static_cast<unsigned char>(s[b]))) ++b;
    if (b == a) return -1;
    char digits[24];
    size_t nd = static_cast<size_t>(format_number(digits, new_number));
    size_t old = b - a;
    int grew = 0;
    if (nd > old) {
        size_t extra = nd - old;
        if (!job_copy_buffer_reserve(buf, n + extra)) return -1;
        s = buf->text;
        std::memmove(s + b + extra, s + b, n - b);
        n += extra;
        buf->length = n;
        s[n] = 0;
        b += extra;
        grew = static_cast<int>(extra);
        std::memcpy(s + a, digits, nd);
    } else {
        std::memcpy(s + a, digits, nd);
        std::memset(s + a + nd, ' ', old - nd);
    }
    size_t g = skip_white(s, n, b);
    if (g < n && g > b && is_digit(static_cast<unsigned char>(s[g]))) {
        s[g++] = '0';
        while (g < n && is_digit(static_cast<unsigned char>(s[g]))) s[g++] = ' ';
    }
    return grew;
}

// ---- copying ------------------------------------------------------------------------------

int64_t job_copy_object_text(DocContext* source, DocContext* out, JobCopyBuffer* buf, JobRefList* refs,
                             const int32_t* skip, JobWorkTable* table, int32_t tag, int check_keys) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !buf->text || !table) return -1;
    int32_t number = read_own_number(buf->text, buf->length);
    if (number < 1) return -1;
    int32_t own = 0;
    if (job_map_object_number(out, table, tag, number, &own) < 0) return -1;
    return renumber_text(source, out, buf, refs, skip, table, tag, check_keys != 0, own);
}

int job_copy_object_tree(DocContext* source, DocContext* out, JobCopyBuffer* buf, const int32_t* skip,
                         JobWorkTable* table, int32_t tag, int check_keys) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !buf->text || !table) return -1;
    return copy_tree(source, out, buf, skip, table, tag, check_keys != 0, 0);
}

int job_set_page_parent(JobCopyBuffer* buf, int32_t parent_id) {
    if (!buf || !buf->text) return 0;
    struct Finder {
        const char* s;
        size_t found = 0;
        void name(size_t at, size_t len, int depth) {
            if (!found && depth == 1 && lex_name_is(s + at, len, "/Parent", 7, true)) found = at + len;
        }
        void ref(const RefHit&) {}
    } f{buf->text};
    Header h = parse_header(buf->text, buf->length);
    size_t from = h.ok ? h.body : 0;
    scan_object(buf->text, buf->length, from, f);
    // Replaces bytes [at, to) of the text by `piece`.
    auto put = [&](size_t at, size_t to, const char* piece, int n) {
        if (n <= 0) return 0;
        const size_t grow = static_cast<size_t>(n) > to - at ? static_cast<size_t>(n) - (to - at) : 0;
        if (!job_copy_buffer_reserve(buf, buf->length + grow)) return 0;
        std::memmove(buf->text + at + n, buf->text + to, buf->length - to);
        std::memcpy(buf->text + at, piece, static_cast<size_t>(n));
        buf->length = buf->length - (to - at) + static_cast<size_t>(n);
        buf->text[buf->length] = 0;
        return 1;
    };
    char piece[48];
    if (f.found) {
        size_t v = skip_white(buf->text, buf->length, f.found);
        if (v < buf->length && is_digit(static_cast<unsigned char>(buf->text[v])))
            return job_renumber_in_place(buf, v, parent_id) >= 0 ? 1 : 0;
        // A /Parent that is null (the walk lets no other value through)
        // gets the reference in its place.
        const size_t e = lex_skip_value(buf->text, buf->length, v);
        if (e <= v || e > buf->length) return 0;
        return put(v, e, piece, std::snprintf(piece, sizeof piece, "%ld 0 R", static_cast<long>(parent_id)));
    }
    // No /Parent: give the page one right after its "<<".
    const char* open = static_cast<const char*>(
        memmem(buf->text + from, buf->length - std::min(from, buf->length), "<<", 2));
    if (!open) return 0;
    size_t at = static_cast<size_t>(open - buf->text) + 2;
    return put(at, at, piece, std::snprintf(piece, sizeof piece, "/Parent %ld 0 R ", static_cast<long>(parent_id)));
}

int32_t job_copy_page(DocContext* source, DocContext* out, JobCopyBuffer* buf, int32_t page,
                      const int32_t* skip, JobWorkTable* table, int32_t tag) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !table) return -1;
    const ReaderFields& rd = source->rd;
    if (page < 1 || page > rd.page_count || page > rd.page_slots || !rd.page_texts || !rd.page_texts[page - 1])
        return 0;
    const char* page_text = rd.page_texts[page - 1];
    size_t length = std::strlen(page_text);
    int32_t number = read_own_number(page_text, length);
    if (number < 1) return 0;
    if (!job_copy_buffer_reserve(buf, length + 64)) return -1;
    std::memcpy(buf->text, page_text, length);
    buf->length = length;
    buf->text[length] = 0;
    index_skip_list(source, skip);

    // Ids the engine took outside the table keep their numbers.
    while (table->count < out->last_id) {
        int32_t k = 0;
        if (job_map_object_number(out, table, 0, table->count + 1, &k) < 0) return -1;
        job_reserved_add(out, k);
    }
    int32_t parent = doc_page_tree_node_next(out);
    if (parent < 1) return -1;
    if (!job_set_page_parent(buf, parent)) return 0;
    int32_t node = 0;
    int m = job_map_object_number(out, table, 0, parent, &node);
    if (m < 0) return -1;
    if (m == 1) job_reserved_add(out, node);

    int32_t page_output = 0;
    if (job_map_object_number(out, table, tag, number, &page_output) < 0) return -1;
    int32_t forced = 0;
    if (job_written_has(out, page_output)) {
        // The same page again: a new page object that shares its resources.
        if (job_map_object_number(out, table, 0, table->count + 1, &forced) < 0) return -1;
        job_reserved_add(out, forced);
        page_output = forced;
    }

    // Copied pages can add up to far more than the engine's own pages: the
    // output is written out in large pieces rather than held whole.
    out_bound_buffer(out);
    int r = copy_tree(source, out, buf, skip, table, tag, true, forced);
    if (r < 0) return r;
    if (!obj_take_id(out, table->count) || !doc_append_page(out, page_output)) return -1;
    return page_output;
}

void job_copy_info(DocContext* source, DocContext* out) {
    if (!doc_valid(source) || !doc_valid(out)) return;
    struct Pair { int key; char** field; } pairs[] = {
        {READER_INFO_TITLE, &out->info.title},       {READER_INFO_SUBJECT, &out->info.subject},
        {READER_INFO_AUTHOR, &out->info.author},     {READER_INFO_KEYWORDS, &out->info.keywords},
        {READER_INFO_CREATOR, &out->info.creator},   {READER_INFO_CREATION_DATE, &out->info.creation_date},
    };
    for (const Pair& p : pairs) {
        const char* value = source->rd.info[p.key];
        if (!value) continue;
        char* copy = util_strdup(out, value);
        if (!copy) continue;
        doc_free(out, *p.field);
        *p.field = copy;
    }
}

int32_t* job_page_object_numbers(DocContext* source) {
    if (!doc_valid(source)) return nullptr;
    const ReaderFields& rd = source->rd;
    int32_t count = std::max(rd.page_count, 0);
    auto* list = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
    if (!list) return nullptr;
    int32_t k = 0;
    for (int32_t i = 0; i < count && i < rd.page_slots; ++i) {
        int32_t number = 0;
        if (rd.page_texts && rd.page_texts[i]) number = read_own_number(rd.page_texts[i], std::strlen(rd.page_texts[i]));
        if (number < 1 && rd.page_numbers) number = rd.page_numbers[i];
        if (number >= 1) list[k++] = number;
    }
    list[k] = 0;
    index_skip_list(source, list);
    return list;
}

// ---- page copy ------------------------------------------------------------------------

int page_copy_begin(PageCopy* pc, DocContext* source) {
    if (!pc) return 0;
    *pc = PageCopy();
    if (!doc_valid(source)) return 0;
    pc->source = source;
    pc->skip = job_page_object_numbers(source);
    if (!pc->skip) return 0;
    if (!job_copy_buffer_init(source, &pc->buf)) {
        std::free(pc->skip);
        pc->skip = nullptr;
        return 0;
    }
    return 1;
}

int page_copy_fork(PageCopy* pc, const PageCopy* from) {
    if (!pc) return 0;
    *pc = PageCopy();
    if (!from || !from->skip || !doc_valid(from->source) || !from->source->rd.image) return 0;
    pc->source = from->source;
    pc->skip = from->skip;
    pc->forked = true;
    if (!job_copy_buffer_init(pc->source, &pc->buf)) {
        pc->skip = nullptr;
        return 0;
    }
    return 1;
}

int page_copy_output(PageCopy* pc, DocContext* out, int32_t tag, int shared_table) {
    if (!pc || !pc->skip || !doc_valid(out)) return 0;
    page_copy_output_end(pc);
    pc->out = out;
    pc->tag = tag;
    if (shared_table) {
        pc->table = job_work_table_of(out);
        pc->own_table = false;
    } else {
        pc->table = job_work_table_new(out, JOB_WORK_TABLE_ONE_PAGE);
        pc->own_table = pc->table != nullptr;
    }
    return pc->table ? 1 : 0;
}

int32_t page_copy_page(PageCopy* pc, int32_t page) {
    if (!pc || !pc->skip || !pc->out || !pc->table) return -1;
    return job_copy_page(pc->source, pc->out, &pc->buf, page, pc->skip, pc->table, pc->tag);
}

void page_copy_output_end(PageCopy* pc) {
    if (!pc) return;
    if (pc->own_table) job_work_table_free(pc->table);
    pc->table = nullptr;
    pc->own_table = false;
    pc->out = nullptr;
}

void page_copy_end(PageCopy* pc) {
    if (!pc) return;
    page_copy_output_end(pc);
    if (pc->buf.owner) job_copy_buffer_free(&pc->buf);
    if (!pc->forked) {
        std::free(pc->skip);
        if (doc_valid(pc->source)) job_free_read_buffer(pc->source);
    }
    pc->skip = nullptr;
    pc->source = nullptr;
}
