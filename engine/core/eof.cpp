// eof: the first bytes of every output file and everything after the last
// page: document information, page tree, catalog, outlines, the queued page
// objects, /Encrypt, cross-reference table, trailer with /ID and end marker;
// the end of a rewritten file (incremental update) and the two routines of
// the incremental update of a changed source.
//
// Ownership: nothing is kept; work texts are local.  Failure value: none; the
// writers go on with what the tables hold (write failures are latched by the
// output buffer and reported by doc_close).
#include "engine/core/eof.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/info.h"
#include "engine/core/md5.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/outline.h"
#include "platform/platform.h"

// "%" and four bytes above 127 (the letters FOLI with the high bit set),
// then CR: marks the files this engine wrote and ends the header line.
const unsigned char OUT_HEADER_MARK[6] = {'%', 0xC6, 0xCF, 0xCC, 0xC9, '\r'};

namespace {

// Each cross-reference entry is 20 bytes: offset, generation, kind and a
// two-byte line end.
constexpr const char* kEntryEnd = "\r\r";

long printed(const DocContext* ctx, int32_t id) { return static_cast<long>(ctx->number_base) + id; }

void write_entry(DocContext* ctx, int64_t offset, int32_t generation = 0) {
    if (offset < 0) {
        // Never printed with a minus sign: an unknown offset is a free entry.
        out_printf(ctx, "0000000000 65535 f%s", kEntryEnd);
        return;
    }
    if (generation < 0 || generation > 65535) generation = 0;
    out_printf(ctx, "%010ld %05d n%s", static_cast<long>(offset), static_cast<int>(generation), kEntryEnd);
}

// The generation a source object keeps when it is written again from its
// own text ("N G obj" as the file has it).
int32_t source_generation(const DocContext* ctx, int32_t number) {
    const ReaderFields& rd = ctx->rd;
    if (!rd.obj_generations || number < 1 || number >= rd.obj_capacity) return 0;
    return rd.obj_generations[number] > 0 ? rd.obj_generations[number] : 0;
}

// A look at the source's bytes from an offset on, for the lexer: the whole
// rest of a source held in memory; of a source read in pieces, enough that
// the white space and comments there end at least 64 bytes before the
// look's end (so a keyword or object header after them reads as in the
// whole file), at most 1 MB.  The view holds until the next look.
class SourceLook {
public:
    explicit SourceLook(DocContext* ctx) : ctx_(ctx) {}
    ~SourceLook() { doc_free(ctx_, copy_); }
    SourceLook(const SourceLook&) = delete;
    SourceLook& operator=(const SourceLook&) = delete;
    // The bytes from `at` (*n of them), or null.
    const char* at(int64_t at, size_t* n) {
        *n = 0;
        const int64_t size = ctx_->rd.file_size;
        if (at < 0 || at >= size) return nullptr;
        if (ctx_->rd.image) {
            *n = static_cast<size_t>(size - at);
            return reinterpret_cast<const char*>(ctx_->rd.image) + at;
        }
        for (int64_t look = 4096;; look *= 2) {
            const int64_t to = std::min(size, at + look);
            doc_free(ctx_, copy_);
            const char* s = reader_source_span(ctx_, at, to, &copy_);
            if (!s) return nullptr;
            *n = static_cast<size_t>(to - at);
            if (to == size || look >= (int64_t(1) << 20) || lex_skip_white(s, *n, 0) + 64 < *n) return s;
        }
    }

private:
    DocContext* ctx_;
    char* copy_ = nullptr;
};

// The amount by which the extended file's own offsets are counted from its
// header rather than from its first byte (a file with bytes before
// "%PDF-"): the update then counts its offsets the same way, so that readers
// that honour the header's position read both alike.  0 for the usual file.
// The source's bytes are read where it is held: whole in memory or in
// pieces.
int64_t header_shift(DocContext* ctx) {
    const ReaderFields& rd = ctx->rd;
    const int32_t h = rd.header_offset;
    if (h <= 0 || h >= 16 || (!rd.image && !rd.pieces) || !rd.obj_offsets || rd.catalog_number <= 0 ||
        rd.catalog_number >= rd.obj_capacity)
        return 0;
    SourceLook look(ctx);
    // The last cross-reference section decides first: a reader that counts
    // offsets from the header looks for sections at their exact offsets
    // only (objects it also finds a few bytes off), so the update's section
    // must be counted the way the file's own last one is.
    auto section_at = [&](int64_t at) {
        size_t n = 0;
        const char* s = look.at(at, &n);
        return s && lex_keyword_at(s, n, lex_skip_white(s, n, 0), "xref");
    };
    // A section found right at one of the two offsets, and only after blanks
    // at the other, is counted the way that finds it right there.
    auto section_right_at = [&](int64_t at) {
        size_t n = 0;
        const char* s = look.at(at, &n);
        return s && lex_keyword_at(s, n, 0, "xref");
    };
    const bool right_at = section_right_at(rd.xref_offset);
    if (right_at != section_right_at(rd.xref_offset + h)) return right_at ? 0 : h;
    const bool section_exact = section_at(rd.xref_offset);
    if (section_exact != section_at(rd.xref_offset + h)) return section_exact ? 0 : h;
    const int64_t off = rd.obj_offsets[rd.catalog_number];
    if (off < 0 || off + h >= rd.file_size) return 0;
    // The catalog's header beginning right at the offset decides first: the
    // reading that passes white space and comments can also find it from a
    // few bytes before it (the binary comment line after "%PDF-1.x" is often
    // as long as the bytes before the header).
    auto header_at = [&](int64_t at, bool exact) {
        size_t n = 0;
        const char* s = look.at(at, &n);
        if (!s || (exact && (s[0] < '0' || s[0] > '9'))) return false;
        int64_t number = 0;
        return lex_read_header(s, n, 0, &number, nullptr, nullptr) && number == rd.catalog_number;
    };
    if (header_at(off, true)) return 0;
    if (header_at(off + h, true)) return h;
    if (header_at(off, false)) return 0;
    return header_at(off + h, false) ? h : 0;
}

// Queued page objects (pages begun in this document) in queue order, each
// at its recorded offset.
void write_queued_pages(DocContext* ctx) {
    for (int32_t i = 0; i < ctx->queue_count; ++i) {
        QueuedObject* q = ctx->queue[i];
        if (!q) continue;
        int32_t id = q->number - ctx->number_base;
        if (ctx->obj_offsets && id >= 1 && id <= ctx->last_id) ctx->obj_offsets[id] = out_tell(ctx);
        out_puts(ctx, q->text);
    }
}

void write_free_head(DocContext* ctx) { out_printf(ctx, "0000000000 65535 f%s", kEntryEnd); }

void write_hex16(DocContext* ctx, const uint8_t* bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 15];
    }
    text[32] = '\0';
    out_puts(ctx, text);
}

// Every id taken but never written becomes a null object, so that every
// entry of the cross-reference table points at a real object.
void write_unwritten_objects(DocContext* ctx) {
    if (!ctx->obj_offsets) return;
    for (int32_t id = 1; id <= ctx->last_id; ++id) {
        if (ctx->obj_offsets[id] >= 0) continue;
        obj_begin(ctx, id);
        out_puts(ctx, "null endobj ");
    }
}

// The identifier digest of an unencrypted file: the information texts (fed
// while they were written), the cross-reference offset, fresh random bytes
// and the output file name.
void finish_digest(DocContext* ctx, int64_t xref, uint8_t digest[16]) {
    Md5Context local;
    Md5Context* md = ctx->digest;
    if (!md) {
        md5_init(&local);
        md = &local;
    }
    uint8_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(static_cast<uint64_t>(xref) >> (8 * i));
    md5_update(md, x, sizeof x);
    uint8_t random[16];
    plat_random_bytes(random, sizeof random);
    md5_update(md, random, sizeof random);
    if (ctx->file_name && std::strcmp(ctx->file_name, "-") != 0)
        md5_update(md, ctx->file_name, std::strlen(ctx->file_name));
    md5_final(digest, md);
}

// Writes a page (sub)tree.  parent is the printed number of the parent node,
// -1 for none; the result is the id of the tree's root.
int32_t write_tree(DocContext* ctx, long parent, const int32_t* nodes, const int32_t* pages, int32_t n);

void write_node(DocContext* ctx, int32_t id, long parent, const int32_t* kids, int32_t nkids, int32_t count) {
    obj_begin(ctx, id);
    out_puts(ctx, " <</Type /Pages ");
    out_printf(ctx, "/Count %d ", count);
    if (parent != -1) out_printf(ctx, "/Parent %ld 0 R ", parent);
    out_puts(ctx, "/Kids[");
    for (int32_t i = 0; i < nkids; ++i) out_printf(ctx, "%ld 0 R ", printed(ctx, kids[i]));
    out_puts(ctx, "]>> endobj ");
}

int32_t write_tree(DocContext* ctx, long parent, const int32_t* nodes, const int32_t* pages, int32_t n) {
    if (n <= 10) {
        write_node(ctx, nodes[0], parent, pages, n < 0 ? 0 : n, n < 0 ? 0 : n);
        return nodes[0];
    }
    int32_t p = obj_new_id(ctx);
    int64_t g = 10;
    while (10 * g < n) g *= 10;
    int32_t kids[11];
    int32_t nk = 0;
    int64_t blocks = n / g;
    int64_t nodes_per_block = g / 10;
    for (int64_t b = 0; b < blocks; ++b)
        kids[nk++] = write_tree(ctx, printed(ctx, p), nodes + b * nodes_per_block, pages + b * g,
                                static_cast<int32_t>(g));
    if (n % g)
        kids[nk++] = write_tree(ctx, printed(ctx, p), nodes + blocks * nodes_per_block, pages + blocks * g,
                                static_cast<int32_t>(n % g));
    write_node(ctx, p, parent, kids, nk, n);
    return p;
}

// The number of the page object that an open action shows: the page asked
// for when it exists, else page 1; 0 when the document has no page.
int32_t open_action_page(DocContext* ctx) {
    int32_t total = ctx->rd.page_count + ctx->page_count;
    int32_t page = ctx->open_action_page;
    if (page < 1 || page > total) page = 1;
    ctx->open_action_page = page;
    if (total < 1) return 0;
    if (ctx->number_base > 0 && page <= ctx->rd.page_count) {
        // A page of the extended source.
        if (ctx->rd.page_numbers && page - 1 < ctx->rd.page_slots) return ctx->rd.page_numbers[page - 1];
        return 0;
    }
    int32_t index = ctx->number_base > 0 ? page - ctx->rd.page_count : page;
    if (!ctx->page_ids || index < 1 || index > ctx->page_count || ctx->page_ids[index] <= 0) return 0;
    return static_cast<int32_t>(printed(ctx, ctx->page_ids[index]));
}

std::string open_action_entry(long number, int action) {
    const char* kind;
    switch (action) {
        case 2: kind = " /FitH"; break;
        case 3: kind = " /FitV 0"; break;
        case 4: kind = " /FitB"; break;
        default: kind = " /Fit"; break;
    }
    return "/OpenAction[" + std::to_string(number) + " 0 R" + kind + "] ";
}

bool wants_open_action(const DocContext* ctx) {
    return ctx->open_action != 0 || ctx->open_action_page > 1;
}

const char* page_mode_entry(int mode) {
    switch (mode) {
        case 1: return "/PageMode /UseNone ";
        case 2: return "/PageMode /UseOutlines ";
        case 3: return "/PageMode /UseThumbs ";
        case 4: return "/PageMode /FullScreen ";
        default: return nullptr;
    }
}

std::string viewer_prefs_entry(uint32_t bits) {
    static const char* const kNames[6] = {"/HideToolbar true ",  "/HideMenubar true ", "/HideWindowUI true ",
                                          "/FitWindow true ",    "/CenterWindow true ", "/DisplayDocTitle true "};
    std::string s = "/ViewerPreferences <<";
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        if (bits & (1u << (12 + i))) {
            s += kNames[i];
            any = true;
        }
    }
    if (!any) s += kNames[5];
    s += ">> ";
    return s;
}

// ---- Raw-text helpers for the rewritten catalog and page-tree root ----

// Replaces the entry of key (through the end of its value) with entry, or
// inserts entry before the dictionary's closing ">>" when the key is absent.
void put_entry(std::string& s, std::string_view key, const std::string& entry) {
    const std::string k(key);
    size_t open = lex_dict_open(s.data(), s.size(), 0);
    if (open == LEX_NONE) return;
    size_t close = lex_dict_end(s.data(), s.size(), open);
    if (close == LEX_NONE) return;
    size_t at = lex_dict_key(s.data(), s.size(), open, k.c_str());
    if (at == LEX_NONE) {
        s.insert(close - 2, entry);
        return;
    }
    size_t end = lex_skip_entry_value(s.data(), s.size(), lex_skip_regular(s.data(), s.size(), at + 1));
    while (end < s.size() && (s[end] == ' ' || s[end] == '\r' || s[end] == '\n')) ++end;
    s.replace(at, end - at, entry);
}

// Position of a direct key of the text's outer dictionary, npos when absent.
size_t find_key(const std::string& s, const char* key) {
    size_t open = lex_dict_open(s.data(), s.size(), 0);
    if (open == LEX_NONE) return std::string::npos;
    size_t at = lex_dict_key(s.data(), s.size(), open, key);
    return at == LEX_NONE ? std::string::npos : at;
}

int32_t write_tree_rewrite(DocContext* ctx, int32_t parent_number) {
    return write_tree(ctx, parent_number, ctx->page_nodes, ctx->page_ids + 1, ctx->page_count);
}

// Page count of the source's root /Pages text after the update and the new
// subtree added to its /Kids.
std::string rewrite_root_text(DocContext* ctx, int32_t subtree) {
    std::string s = ctx->rd.root_text ? ctx->rd.root_text : "";
    long total = static_cast<long>(ctx->rd.page_count) + ctx->page_count;
    size_t c = find_key(s, "/Count");
    if (c != std::string::npos) {
        size_t v = lex_skip_regular(s.data(), s.size(), c + 1);
        size_t e = lex_skip_entry_value(s.data(), s.size(), v);
        s.replace(v, e - v, " " + std::to_string(total) + " ");
    }
    if (subtree) {
        std::string ref = std::to_string(printed(ctx, subtree)) + " 0 R";
        size_t k = find_key(s, "/Kids");
        if (k != std::string::npos) {
            size_t v = lex_skip_white(s.data(), s.size(), lex_skip_regular(s.data(), s.size(), k + 1));
            if (v < s.size() && s[v] == '[') {
                size_t e = lex_skip_value(s.data(), s.size(), v);  // just past "]"
                if (e > v && s[e - 1] == ']') s.insert(e - 1, " " + ref + " ");
            } else {
                size_t e = lex_skip_entry_value(s.data(), s.size(), v);
                std::string value = s.substr(v, e - v);
                s.replace(v, e - v, " [" + value + " " + ref + "]");
            }
        }
    }
    return s;
}

bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The bytes of a literal string's text (its escapes resolved).
std::string literal_bytes(std::string_view t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        const char c = t[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
            break;
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int v = 0;
                for (int k = 0; k < 3 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++k) v = v * 8 + (t[i++] - '0');
                --i;
                out += static_cast<char>(v & 255);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The source's first /ID element as the update's trailer repeats it, with
// its delimiters: a hexadecimal string as its digits alone (blanks dropped,
// an odd count completed with a 0, as a reader completes it); a literal
// string as it was when it reads back as that one string, else as the
// hexadecimal digits of its bytes.  Empty when the text is no string (a
// hexadecimal string holding other bytes, which a string that never closed
// took in): the trailer then gets a fresh digest there.
std::string first_id_element(const char* text, bool literal) {
    if (!text || !*text) return {};
    static const char kHex[] = "0123456789ABCDEF";
    if (literal) {
        const std::string whole = std::string("(") + text + ")";
        if (lex_skip_literal(whole.data(), whole.size(), 0) == whole.size()) return whole;
        std::string hex = "<";
        for (unsigned char b : literal_bytes(text)) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        return hex + ">";
    }
    std::string hex = "<";
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (lex_is_white(c)) continue;
        if (!is_hex_digit(c)) return {};
        hex += static_cast<char>(c);
    }
    if (hex.size() == 1) return {};
    if (hex.size() % 2 == 0) hex += '0';
    return hex + ">";
}

// "/ID[first second] ": the source's first element when the update can
// repeat it (see first_id_element), else `fallback` (16 bytes) when given,
// else the digest; the second element is always the fresh digest.
void write_trailer_id_digest(DocContext* ctx, int64_t xref, const char* first_text, bool first_literal,
                             const uint8_t* fallback = nullptr) {
    uint8_t digest[16];
    finish_digest(ctx, xref, digest);
    const std::string first = first_id_element(first_text, first_literal);
    if (!first.empty()) {
        // The source's first element stays, as the kind of string it was.
        out_puts(ctx, "/ID[");
        out_write(ctx, first.data(), first.size());
        out_puts(ctx, "<");
    } else {
        out_puts(ctx, "/ID[<");
        write_hex16(ctx, fallback ? fallback : digest);
        out_puts(ctx, "><");
    }
    write_hex16(ctx, digest);
    out_puts(ctx, ">] ");
}

}  // namespace

void out_write_header(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    switch (ctx->compatibility) {
        case 12: out_puts(ctx, "%PDF-1.2 "); break;
        case 13: out_puts(ctx, "%PDF-1.3 "); break;
        case 15: out_puts(ctx, "%PDF-1.5 "); break;
        default: out_puts(ctx, "%PDF-1.4 "); break;
    }
    out_write(ctx, OUT_HEADER_MARK, sizeof OUT_HEADER_MARK);
}

void out_write_pages_node(DocContext* ctx, int32_t id, int32_t parent, const int32_t* kids, int32_t nkids,
                          int32_t count) {
    if (!doc_valid(ctx)) return;
    write_node(ctx, id, parent == -1 ? -1 : printed(ctx, parent), kids, nkids, count);
}

int32_t out_write_page_tree(DocContext* ctx, int32_t parent, const int32_t* nodes, const int32_t* pages,
                            int32_t count) {
    if (!doc_valid(ctx) || !nodes || (count > 0 && !pages)) return 0;
    return write_tree(ctx, parent == -1 ? -1 : printed(ctx, parent), nodes, pages, count);
}

int32_t out_write_page_tree_rewrite(DocContext* ctx, int32_t parent_number, const int32_t* nodes,
                                    const int32_t* pages, int32_t count) {
    if (!doc_valid(ctx) || !nodes || (count > 0 && !pages)) return 0;
    return write_tree(ctx, parent_number, nodes, pages, count);
}

void out_finish_new_file(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    info_write(ctx);
    doc_notify(ctx, &DocAttachHooks::file_objects);

    // A document without pages still gets a (childless) node to point at.
    if (ctx->page_nodes && ctx->page_nodes[0] == 0) ctx->page_nodes[0] = obj_new_id(ctx);
    int32_t root = 0;
    if (ctx->page_nodes)
        root = out_write_page_tree(ctx, -1, ctx->page_nodes, ctx->page_ids ? ctx->page_ids + 1 : nullptr,
                                   ctx->page_ids ? ctx->page_count : 0);

    ctx->catalog_id = obj_begin(ctx, ctx->catalog_id);
    out_puts(ctx, " <</Type /Catalog ");
    int32_t action_page = open_action_page(ctx);
    if (action_page && wants_open_action(ctx)) out_puts(ctx, open_action_entry(action_page, ctx->open_action).c_str());
    if (const char* mode = page_mode_entry(ctx->open_mode)) out_puts(ctx, mode);
    if (ctx->viewer_prefs) out_puts(ctx, viewer_prefs_entry(ctx->viewer_prefs).c_str());
    if (ctx->base_uri) {
        out_puts(ctx, "/URI<</Base ");
        out_write_text(ctx, ctx->base_uri);
        out_puts(ctx, ">> ");
    }
    out_printf(ctx, "/Pages %ld 0 R ", printed(ctx, root));
    outline_write_catalog_ref(ctx);
    out_puts(ctx, ">> endobj ");

    outline_write_all(ctx);

    write_queued_pages(ctx);

    if (ctx->crypt.encrypt) crypt_write_encrypt_dict(ctx);
    write_unwritten_objects(ctx);

    out_putc(ctx, '\r');
    int64_t xref = out_tell(ctx);
    out_printf(ctx, "xref\r0 %ld\r", static_cast<long>(ctx->last_id) + 1);
    write_free_head(ctx);
    for (int32_t id = 1; id <= ctx->last_id; ++id) write_entry(ctx, ctx->obj_offsets ? ctx->obj_offsets[id] : -1);

    out_puts(ctx, "trailer\r <<");
    out_printf(ctx, "/Size %ld ", static_cast<long>(ctx->last_id) + 1);
    out_printf(ctx, "/Root %ld 0 R ", printed(ctx, ctx->catalog_id));
    out_printf(ctx, "/Info %ld 0 R ", printed(ctx, ctx->info_id));
    if (ctx->crypt.encrypt) out_printf(ctx, "/Encrypt %ld 0 R ", printed(ctx, ctx->crypt.encrypt_id));
    if (!ctx->crypt.file_id_made) crypt_make_file_id(ctx);
    if (ctx->crypt.encrypt) {
        out_puts(ctx, "/ID[<");
        write_hex16(ctx, ctx->crypt.file_id);
        out_puts(ctx, "><");
        write_hex16(ctx, ctx->crypt.file_id);
        out_puts(ctx, ">] ");
    } else {
        write_trailer_id_digest(ctx, xref, nullptr, false);
    }
    out_printf(ctx, ">> \rstartxref\r%ld\r", static_cast<long>(xref));
    out_puts(ctx, "%%EOF\r\n");
}

void out_finish_rewritten_file(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    ReaderFields& rd = ctx->rd;
    doc_notify(ctx, &DocAttachHooks::file_objects);

    int32_t subtree = 0;
    if (ctx->page_count > 0 && ctx->page_nodes && ctx->page_ids) subtree = write_tree_rewrite(ctx, rd.root_number);
    // The objects of the added pages, which the new subtree lists.
    write_queued_pages(ctx);

    int64_t catalog_offset = -1;
    bool rewrite_catalog = ctx->viewer_prefs != 0 || ctx->open_mode != 0 || ctx->open_action != 0 ||
                           ctx->open_action_page > 1;
    if (rewrite_catalog && rd.catalog_text && rd.catalog_number > 0) {
        std::string cat = rd.catalog_text;
        int32_t page_number = open_action_page(ctx);
        if (page_number && wants_open_action(ctx))
            put_entry(cat, "/OpenAction", open_action_entry(page_number, ctx->open_action));
        if (ctx->viewer_prefs) put_entry(cat, "/ViewerPreferences", viewer_prefs_entry(ctx->viewer_prefs));
        if (const char* mode = page_mode_entry(ctx->open_mode)) put_entry(cat, "/PageMode", mode);
        catalog_offset = out_tell(ctx);
        out_puts(ctx, cat.c_str());
        // The source's text ends at its "endobj": the next object needs a
        // line end before its number.
        out_putc(ctx, '\r');
    }

    int64_t info_offset = out_tell(ctx);
    info_write(ctx);

    int64_t root_offset = -1;
    if (rd.root_text && rd.root_number > 0) {
        std::string root = rewrite_root_text(ctx, subtree);
        root_offset = out_tell(ctx);
        out_puts(ctx, root.c_str());
        out_putc(ctx, '\r');
    }

    write_unwritten_objects(ctx);

    out_putc(ctx, '\r');
    const int64_t shift = header_shift(ctx);
    auto entry = [&](int64_t offset, int32_t generation) {
        write_entry(ctx, offset < 0 ? offset : offset - shift, generation);
    };
    int64_t xref = out_tell(ctx);
    out_puts(ctx, "xref\r0 1\r");
    write_free_head(ctx);
    const long first_new = printed(ctx, 1);
    const long last_new = printed(ctx, ctx->last_id);
    auto is_new = [&](long n) { return ctx->last_id > 0 && n >= first_new && n <= last_new; };
    // The numbers already listed: a set, since thousands of rewritten pages
    // are listed one by one.
    std::unordered_set<long> listed;
    auto single = [&](long number, int64_t offset, int32_t generation) {
        if (number <= 0 || is_new(number)) return;
        if (!listed.insert(number).second) return;
        out_printf(ctx, "%ld 1\r", number);
        entry(offset, generation);
    };
    // The catalog and the page-tree root are written from their own texts
    // and keep their generations; the information object is written as
    // generation 0.
    if (catalog_offset >= 0) single(rd.catalog_number, catalog_offset, source_generation(ctx, rd.catalog_number));
    if (root_offset >= 0) single(rd.root_number, root_offset, source_generation(ctx, rd.root_number));
    single(rd.info_number, info_offset, 0);
    // Source objects replaced by overlays are listed with their new offsets
    // and their own generations.
    if (rd.rewritten && rd.obj_offsets) {
        for (int32_t i = 0; i < rd.rewritten_capacity && rd.rewritten[i] != -1; ++i) {
            int32_t n = rd.rewritten[i];
            if (n > 0 && n < rd.obj_capacity && rd.obj_offsets[n] >= rd.file_size)
                single(n, rd.obj_offsets[n], source_generation(ctx, n));
        }
    }
    if (ctx->last_id > 0) {
        out_printf(ctx, "%ld %ld\r", first_new, static_cast<long>(ctx->last_id));
        for (int32_t id = 1; id <= ctx->last_id; ++id) entry(ctx->obj_offsets ? ctx->obj_offsets[id] : -1, 0);
    }

    out_puts(ctx, "trailer <<");
    out_printf(ctx, "/Size %ld ", printed(ctx, ctx->last_id) + 1);
    if (rd.info_number > 0) out_printf(ctx, "/Info %ld 0 R ", static_cast<long>(rd.info_number));
    if (rd.catalog_number > 0) out_printf(ctx, "/Root %ld 0 R ", static_cast<long>(rd.catalog_number));
    if (rd.xref_offset > 0) out_printf(ctx, "/Prev %ld ", static_cast<long>(rd.xref_offset));
    if (ctx->crypt.encrypt) {
        long number = rd.encrypt_number > 0 ? rd.encrypt_number
                      : ctx->crypt.encrypt_id > 0 ? printed(ctx, ctx->crypt.encrypt_id) : 0;
        if (number > 0) out_printf(ctx, "/Encrypt %ld 0 R", number);
    }
    // An encrypted file's key was made with its first element: one the
    // update cannot repeat as a string is written as those key bytes.
    write_trailer_id_digest(ctx, xref, rd.id1_whole ? rd.id1_whole : rd.id1, rd.id1_literal != 0,
                            rd.encrypted ? ctx->crypt.file_id : nullptr);
    out_printf(ctx, ">> \rstartxref\r\r%ld\r", static_cast<long>(xref - shift));
    out_puts(ctx, "%%EOF\r\n");
    // Through the guarded append: synced when complete, else cut back.
    if (rd.append_attached) out_append_finish(ctx);
}

void doc_rewrite_catalog_pages(DocContext* ctx, int32_t number) {
    if (!doc_valid(ctx) || !ctx->rd.catalog_text) return;
    std::string s = ctx->rd.catalog_text;
    size_t k = find_key(s, "/Pages");
    if (k == std::string::npos) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        out_puts(ctx, s.c_str());
        return;
    }
    size_t v = lex_skip_regular(s.data(), s.size(), k + 1);
    size_t end = lex_skip_entry_value(s.data(), s.size(), v);
    // Written in three pieces: the text up to the key, the new value, the rest.
    out_write(ctx, s.data(), v);
    out_printf(ctx, " %ld 0 R ", static_cast<long>(number));
    out_puts(ctx, s.c_str() + end);
}

void doc_write_update_xref(DocContext* ctx, int64_t info_offset, int64_t catalog_offset, int64_t xref_offset) {
    if (!doc_valid(ctx)) return;
    // The caller noted xref_offset and writes it after "startxref"; it goes
    // into the digest of the /ID.
    ReaderFields& rd = ctx->rd;
    out_puts(ctx, "xref\r0 1\r");
    write_free_head(ctx);
    if (info_offset != 0) {
        out_printf(ctx, "%ld 1\r", static_cast<long>(rd.info_number));
        write_entry(ctx, info_offset);
    }
    if (catalog_offset != 0) {
        out_printf(ctx, "%ld 1\r", static_cast<long>(rd.catalog_number));
        write_entry(ctx, catalog_offset);
    }
    if (rd.rewritten && rd.obj_offsets) {
        for (int32_t i = 0; i < rd.rewritten_capacity && rd.rewritten[i] != -1; ++i) {
            int32_t n = rd.rewritten[i];
            if (n <= 0 || n >= rd.obj_capacity) continue;
            out_printf(ctx, "%ld 1\r", static_cast<long>(n));
            write_entry(ctx, rd.obj_offsets[n], source_generation(ctx, n));
        }
    }
    out_printf(ctx, "%ld %ld\r", printed(ctx, 1), static_cast<long>(ctx->last_id));
    for (int32_t id = 1; id <= ctx->last_id; ++id) write_entry(ctx, ctx->obj_offsets ? ctx->obj_offsets[id] : -1);
    out_puts(ctx, "trailer <<");
    out_printf(ctx, "/Size %ld ", printed(ctx, ctx->last_id) + 1);
    if (rd.info_number > 0) out_printf(ctx, "/Info %ld 0 R ", static_cast<long>(rd.info_number));
    if (rd.catalog_number > 0) out_printf(ctx, "/Root %ld 0 R ", static_cast<long>(rd.catalog_number));
    if (rd.xref_offset > 0) out_printf(ctx, "/Prev %ld ", static_cast<long>(rd.xref_offset));
    if (rd.encrypt_number > 0) out_printf(ctx, "/Encrypt %ld 0 R ", static_cast<long>(rd.encrypt_number));
    // The first element is the file's permanent identifier (and, for an
    // encrypted file, part of its key): the source's text stays whole when
    // it was recorded, whatever its length.
    // The second element is a fresh digest, as every update writes it.  A
    // source without a first element the update can repeat keeps the
    // identifier its encryption was keyed with, and gets a digest when it
    // had none.
    const char* first = rd.id1_whole ? rd.id1_whole : rd.id1;
    bool had_id = false;
    for (uint8_t b : ctx->crypt.file_id) had_id = had_id || b != 0;
    write_trailer_id_digest(ctx, xref_offset, first, rd.id1_literal != 0,
                            had_id || rd.encrypt_number > 0 ? ctx->crypt.file_id : nullptr);
    out_puts(ctx, ">> ");
}
