// rewrite: opening an existing file for rewriting and drawing on its pages
// (see rewrite.h).
#include "engine/reader/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/reader_fields.h"
#include "engine/core/source_bound.h"
#include "engine/reader/copy.h"
#include "engine/reader/reader.h"
#include "engine/reader/reader_attr.h"
#include "engine/reader/reader_text.h"
#include "engine/reader/rewrite_text.h"
#include "platform/platform.h"

namespace {

constexpr size_t npos = std::string::npos;

// The header test: "%PDF-1.2" to "%PDF-1.4" in any case, or "%PDF-1.5"
// followed, one blank later, by this engine's header mark.
bool header_accepted(const unsigned char* head, size_t got, int32_t* offset) {
    int32_t h = 0;
    while (h < 16 && static_cast<size_t>(h) < got && head[h] != '%') ++h;
    *offset = h;
    if (h >= 16 || static_cast<size_t>(h) + 8 > got) return false;
    const char* p = reinterpret_cast<const char*>(head + h);
    if (!reader_text::ci_starts(p, "%PDF-1.")) return false;
    const char v = p[7];
    if (v >= '2' && v <= '4') return true;
    if (v != '5') return false;
    if (static_cast<size_t>(h) + 9 + sizeof OUT_HEADER_MARK > got) return false;
    return std::memcmp(head + h + 9, OUT_HEADER_MARK, sizeof OUT_HEADER_MARK) == 0;
}

// The four numbers of a box of the page's recorded text (where the page has
// none of its own the walk wrote in the one it inherits), read as the page
// walk reads it: an array of four numbers, each of which may be a reference
// to a number, itself directly or through a reference.  False when absent
// or of another kind: readers then take no box there.
bool read_box(DocContext* ctx, const std::string& page, size_t open, const char* key, double box[4]) {
    const size_t v = lex_dict_value(page.data(), page.size(), open, key);
    if (v == LEX_NONE) return false;
    reader_text::AttrRead r = reader_text::read_attribute(ctx, reader_text::Attr::kBox, page.c_str() + v, true);
    doc_free(ctx, r.text);
    if (r.reads != reader_text::Reads::kGood) return false;
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(r.box[k])) return false;
    std::memcpy(box, r.box, sizeof r.box);
    return true;
}

// The page's rotation as the walk reads /Rotate (an integer multiple of 90,
// directly or through a reference): 0, 90, 180 or 270; 0 when absent or of
// another kind, as readers take it.
int rotation_of(DocContext* ctx, const std::string& page, size_t open) {
    const size_t v = lex_dict_value(page.data(), page.size(), open, "/Rotate");
    if (v == LEX_NONE) return 0;
    reader_text::AttrRead r = reader_text::read_attribute(ctx, reader_text::Attr::kRotate, page.c_str() + v, true);
    double degrees = 0;
    const bool read = r.reads == reader_text::Reads::kGood && r.text &&
                      lex_read_real(r.text, std::strlen(r.text), 0, &degrees, nullptr) && std::isfinite(degrees);
    doc_free(ctx, r.text);
    if (!read) return 0;
    long turn = static_cast<long>(std::fmod(degrees, 360.0));
    if (turn < 0) turn += 360;
    return turn == 90 || turn == 180 || turn == 270 ? static_cast<int>(turn) : 0;
}

bool page_index_ok(const DocContext* ctx, int index) {
    const ReaderFields& rd = ctx->rd;
    return index >= 0 && index < rd.page_count && index < rd.page_slots && rd.page_texts && rd.page_texts[index];
}

std::string ref_text(const DocContext* ctx, int32_t id) {
    return std::to_string(static_cast<long>(ctx->number_base) + id) + " 0 R";
}

// The page object to write again: the current version of the page's own
// object (raw bytes, also one an earlier overlay wrote), or the recorded
// page text.  A page that inherits its resources gets them from the
// recorded text, where the reader put the inherited dictionary; so does a
// page whose own /Resources is no dictionary (an array, a name, null, a
// stream, a reference that reads as null): readers pass such a value over
// and show the resources from above, and the walk took it out of the
// recorded text and wrote those in.
std::string page_to_rewrite(DocContext* ctx, int index) {
    const ReaderFields& rd = ctx->rd;
    const std::string recorded = rd.page_texts[index];
    int32_t number = rd.page_numbers ? rd.page_numbers[index] : 0;
    if (number < 1) number = reader_text::text_object_number(rd.page_texts[index]);
    std::string raw = rewrite_text::fetch_object(ctx, number);
    size_t open = raw.empty() ? npos : rewrite_text::outer_dict(raw);
    if (open == npos) return recorded;
    auto is_dict = [](const std::string& s, size_t v) { return v + 1 < s.size() && s[v] == '<' && s[v + 1] == '<'; };
    const size_t own = lex_dict_value(raw.data(), raw.size(), open, "/Resources");
    size_t ro = rewrite_text::outer_dict(recorded);
    size_t v = ro == npos ? LEX_NONE : lex_dict_value(recorded.data(), recorded.size(), ro, "/Resources");
    if (own == LEX_NONE) {
        if (v != LEX_NONE) {
            size_t e = lex_skip_entry_value(recorded.data(), recorded.size(), v);
            raw.insert(open + 2, "/Resources " + recorded.substr(v, e - v) + " ");
        } else {
            raw.insert(open + 2, "/Resources << >> ");
        }
    } else if (!is_dict(raw, own) && v != LEX_NONE && is_dict(recorded, v)) {
        const size_t e = lex_skip_entry_value(recorded.data(), recorded.size(), v);
        const size_t own_end = lex_skip_entry_value(raw.data(), raw.size(), own);
        if (own_end != LEX_NONE && own_end > own) raw.replace(own, own_end - own, recorded.substr(v, e - v) + " ");
    }
    return raw;
}

// Why the page cannot be drawn on so that readers show the drawing over its
// own content, or null.  Checked before anything of the overlay is written:
// the resources the page is written again with are a dictionary, in place
// or an object that reads as one (the drawing's fonts and images are named
// there), and its /Contents takes the overlay's streams.
const char* overlay_refusal(DocContext* ctx, int index) {
    std::string page = page_to_rewrite(ctx, index);
    const size_t open = rewrite_text::outer_dict(page);
    if (open == npos) return "the page cannot be read";
    const size_t v = lex_dict_value(page.data(), page.size(), open, "/Resources");
    if (v == LEX_NONE) return "the page's resources cannot be read";
    if (!(page[v] == '<' && page[v + 1] == '<')) {
        reader_text::AttrRead r =
            reader_text::read_attribute(ctx, reader_text::Attr::kResources, page.c_str() + v, false);
        doc_free(ctx, r.text);
        if (r.reads != reader_text::Reads::kGood) return "the page's resources cannot be read";
    }
    if (!rewrite_text::put_contents(ctx, page, {"0 0 R"}, {"0 0 R"})) return "the page's contents cannot be read";
    return nullptr;
}

// The entries the page-resource writers of the attached modules produce for
// the new content (fonts, colour spaces, patterns, XObjects), taken from the
// output buffer and removed from it again.
std::string capture_page_resources(DocContext* ctx) {
    OutputBuffer* ob = ctx->out;
    if (!ob || !ob->start) return {};
    const uint32_t flush_mode = ctx->flush_mode;
    ctx->flush_mode = 0;  // nothing may be handed to the file meanwhile
    const int64_t flushed = ob->flushed;
    const size_t mark = static_cast<size_t>(ob->wp - ob->start);
    doc_notify(ctx, &DocAttachHooks::page_resources);
    std::string text;
    if (ob->flushed == flushed && ob->start && static_cast<size_t>(ob->wp - ob->start) >= mark) {
        text.assign(reinterpret_cast<const char*>(ob->start) + mark,
                    static_cast<size_t>(ob->wp - ob->start) - mark);
        ob->wp = ob->start + mark;
    }
    ctx->flush_mode = flush_mode;
    return text;
}

// The text recorded for a page written again: the page as written, with the
// box, crop box and rotation the recorded text gave it (the walk wrote the
// inherited ones in, and a null of the page's own out): a later overlay of
// the page reads them there, as it did the first time.
std::string recorded_again(const std::string& page, const std::string& recorded) {
    std::string out = page;
    const size_t ro = rewrite_text::outer_dict(recorded);
    if (ro == npos) return out;
    for (const char* key : {"/MediaBox", "/CropBox", "/Rotate"}) {
        const size_t o = rewrite_text::outer_dict(out);
        const size_t rv = lex_dict_value(recorded.data(), recorded.size(), ro, key);
        if (o == npos || rv == LEX_NONE) continue;
        const size_t re = lex_skip_entry_value(recorded.data(), recorded.size(), rv);
        if (re == LEX_NONE || re <= rv) continue;
        const std::string value = recorded.substr(rv, re - rv);
        const size_t v = lex_dict_value(out.data(), out.size(), o, key);
        if (v == LEX_NONE) {
            out.insert(o + 2, std::string(key) + " " + value + " ");
            continue;
        }
        const size_t e = lex_skip_entry_value(out.data(), out.size(), v);
        if (e != LEX_NONE && e > v && out.compare(v, e - v, value) != 0) out.replace(v, e - v, value + " ");
    }
    return out;
}

void store_page_text(DocContext* ctx, int index, const std::string& text) {
    char* copy = static_cast<char*>(doc_malloc(ctx, text.size() + 71));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    std::memset(copy + text.size(), 0, 71);
    reader_text::blank_nuls(copy, text.size());
    doc_free(ctx, ctx->rd.page_texts[index]);
    ctx->rd.page_texts[index] = copy;
}

// True when the page tree names one page object in two places (a page or a
// subtree in two /Kids arrays, or twice in one): the update writes each page
// again under its own number, so what it drew on one place would show on
// the other too.
bool page_named_twice(const DocContext* ctx) {
    const ReaderFields& rd = ctx->rd;
    if (!rd.page_numbers || rd.obj_capacity <= 0) return false;
    std::vector<uint8_t> seen(static_cast<size_t>(rd.obj_capacity), 0);
    for (int32_t i = 0; i < rd.page_count && i < rd.page_slots; ++i) {
        const int32_t n = rd.page_numbers[i];
        if (n < 0 || n >= rd.obj_capacity) continue;
        if (seen[static_cast<size_t>(n)]) return true;
        seen[static_cast<size_t>(n)] = 1;
    }
    return false;
}

// True when a page the reader recorded is a node typed /Pages: the reader
// takes a node without /Kids for a page, every other reader for a node with
// no pages, so what an update drew on it would never be shown.
bool node_taken_for_page(const DocContext* ctx) {
    const ReaderFields& rd = ctx->rd;
    for (int32_t i = 0; i < rd.page_count && i < rd.page_slots && rd.page_texts; ++i) {
        if (!rd.page_texts[i]) continue;
        const std::string page = rd.page_texts[i];
        const size_t open = rewrite_text::outer_dict(page);
        if (open == npos) continue;
        const size_t v = lex_dict_value(page.data(), page.size(), open, "/Type");
        if (v != LEX_NONE && lex_name_at(page.data(), page.size(), v, "/Pages")) return true;
    }
    return false;
}

// True when every page, as the update would write it again, is a dictionary
// whose dictionaries and arrays close each in its own kind: a damaged one
// (a stray "]" in the resources it inherits, say) would be cut where this
// engine's lexer ends it and read on past it by other readers.
bool pages_nest_in_kind(DocContext* ctx) {
    for (int32_t i = 0; i < ctx->rd.page_count; ++i) {
        if (!page_index_ok(ctx, i)) return false;
        const std::string page = page_to_rewrite(ctx, i);
        const size_t open = rewrite_text::outer_dict(page);
        if (open == npos || !lex_closes_in_kind(page.data(), page.size(), open, nullptr)) return false;
        reader_piece_trim(ctx);
    }
    return true;
}

bool root_generation_listed(const DocContext* ctx) {
    const ReaderFields& rd = ctx->rd;
    int64_t generation = 0;
    if (!lex_read_header(rd.root_text, std::strlen(rd.root_text), 0, nullptr, &generation, nullptr)) return false;
    const int32_t listed = rd.obj_generations && rd.root_number > 0 && rd.root_number < rd.obj_capacity
                               ? rd.obj_generations[rd.root_number]
                               : 0;
    return generation == (listed > 0 ? listed : 0);
}

bool root_closes_in_kind(const DocContext* ctx) {
    const std::string root = ctx->rd.root_text;
    const size_t open = rewrite_text::outer_dict(root);
    return open != npos && lex_closes_in_kind(root.data(), root.size(), open, nullptr);
}

// True when the file may be opened for appending: a file the caller may
// only read is refused at the open, before anything is drawn on it.  The
// probe opens without creating or truncating and writes nothing.
bool writable(const char* file_name) {
    int fd = ::open(file_name, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

size_t pread_source(void* opaque, int64_t pos, void* buf, size_t n) {
    const int fd = *static_cast<const int*>(opaque);
    const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(pos));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Raises the numbering of new objects above the highest number an object of
// the file names (its objects counted from the first byte, and from the
// header when bytes come before it).
void raise_number_base(DocContext* ctx, std::FILE* f) {
    ReaderFields& rd = ctx->rd;
    int fd = ::fileno(f);
    const char* image = reinterpret_cast<const char*>(rd.image);
    int32_t named = reader_highest_reference(ctx, image, rd.file_size, pread_source, &fd, 0);
    if (rd.header_offset > 0 && rd.header_offset < 16) {
        const int32_t shifted =
            reader_highest_reference(ctx, image, rd.file_size, pread_source, &fd, rd.header_offset);
        if (shifted > named) named = shifted;
    }
    if (named > rd.highest_object) {
        rd.highest_object = named;
        ctx->number_base = named;
    }
}

// Why the last reader_open_for_rewrite of this thread failed.
thread_local const char* g_refusal = nullptr;
// Why the last reader_begin_page_overlay of this thread refused a page.
thread_local const char* g_overlay_refusal = nullptr;

}  // namespace

const char* reader_rewrite_refusal() { return g_refusal; }

const char* reader_overlay_refusal() { return g_overlay_refusal; }

int reader_open_for_rewrite(DocContext* ctx, const char* file_name) {
    g_refusal = nullptr;
    auto refused = [](const char* why) {
        g_refusal = why;
        return -1;
    };
    if (!file_name || !*file_name) return refused("no file name");
    if (std::strlen(file_name) > PLAT_PATH_MAX) return refused("file name too long");
    struct stat st {};
    std::FILE* f = reader_text::open_regular_file(file_name, &st);
    if (!f) return refused("the file cannot be opened or is not a regular file");
    unsigned char head[32] = {0};
    size_t got = std::fread(head, 1, sizeof head, f);
    int32_t h = 16;
    const char* why = !header_accepted(head, got, &h) ? "the file's header is not one that can be rewritten"
                      : !doc_valid(ctx)               ? "not a document"
                      : !writable(file_name)          ? "the file is read-only"
                                                      : nullptr;
    if (why) {
        std::fclose(f);
        return refused(why);
    }
    doc_check_scope(ctx, DOC_SCOPE_OBJECT, "reader_open_for_rewrite");
    if (ctx->file) out_close_file(ctx);

    // The passwords are set before the open, which resets the tables.
    reader_set_document_variant(ctx, READER_DESKTOP);
    reader_text::init_keeping_passwords(ctx, JOB_MODE_REWRITE);
    ReaderFields& rd = ctx->rd;

    auto fail = [&](const char* reason) {
        g_refusal = reason;
        if (ctx->file == f) ctx->file = nullptr;
        std::fclose(f);
        ctx->write = nullptr;
        doc_cleanup(ctx);
        doc_set_scope(ctx, DOC_SCOPE_OBJECT);
        return -1;
    };
    if (!rd.obj_offsets || !rd.rewritten || !ctx->obj_offsets || !ctx->out || !ctx->out->start)
        return fail("out of memory");
    if (!reader_text::attach_source(ctx, f, st, h, file_name, file_name, nullptr))
        return fail("the file cannot be read");
    const int64_t size = rd.file_size;
    // A file up to the whole-read bound is read whole (one large read, then
    // no system call per object); a larger one in pieces as its bytes are
    // asked for, with reads at an offset, so that the memory of drawing on
    // it does not grow with the file.  The pieces are let go after the
    // checks below and after every page drawn on.
    if (size > source_whole_limit()) reader_load_pieces(ctx);
    else reader_load_image(ctx);
    // A hybrid file (a trailer names /XRefStm: part of its objects are
    // listed only in a cross-reference stream, which this reader does not
    // read), or one whose /Prev leads to a cross-reference stream, is refused: objects only the stream lists could be shadowed or
    // lost by an update written from the classic table alone.
    if (reader_read_xref(ctx) != 1)
        return fail(rd.hybrid            ? "the file has a cross-reference stream"
                    : rd.encrypted       ? "encrypted: the passwords do not open the file"
                    : rd.page_slots > 0 ? "the page tree is damaged: a page cannot be read whole"
                    // The root is read last, before its pages: a root read
                    // and no page table made is one counting no pages.
                    : rd.root_text && !root_closes_in_kind(ctx) ? "the page tree is damaged: its root cannot be read"
                    : rd.root_text ? "the page tree is damaged: its root counts no pages but names kids"
                                   : "the cross-reference data cannot be read");
    // The key of an encrypted file is made from its first /ID element: where
    // the /ID array is damaged, readers differ on that element and even on
    // whether the keys after it (/Encrypt among them) belong to the trailer,
    // and an update keyed by one reading would not open in another.
    if (rd.encrypted && rd.id_damaged) return fail("the encrypted source has no usable first /ID element");
    // The update writes the page-tree root again under its number: an entry
    // that leads to another object would have that object written over it,
    // and a text found under another generation than the table's would be
    // written where its references no longer name it.
    if (!rd.root_text || reader_text::text_object_number(rd.root_text) != rd.root_number ||
        !root_generation_listed(ctx))
        return fail("the page tree is damaged: its root cannot be read");
    if (node_taken_for_page(ctx)) return fail("the page tree is damaged: a /Pages node has no /Kids");
    if (page_named_twice(ctx)) return fail("the page tree names a page more than once");
    if (!pages_nest_in_kind(ctx)) return fail("the page tree is damaged: a page cannot be read whole");
    // The root is written again from its own text: a dictionary that does
    // not close in its own kind would run on, for other readers, into what
    // the update writes after it.
    if (!root_closes_in_kind(ctx)) return fail("the page tree is damaged: its root cannot be read");

    // New objects follow the file's own bytes and numbers: above every
    // object the table lists and every number an object names, so that a
    // reference to an object the file lacks never comes to name a new one.
    if (ctx->out) ctx->out->flushed = size;
    raise_number_base(ctx, f);
    ctx->catalog_id = rd.catalog_number;
    // An information object that is also the catalog, the page-tree root or
    // a page (a damaged trailer) is not written over: the update gets an
    // information object of its own instead.
    bool info_taken = rd.info_number == rd.catalog_number || rd.info_number == rd.root_number;
    for (int32_t i = 0; i < rd.page_count && i < rd.page_slots && rd.page_numbers && !info_taken; ++i)
        info_taken = rd.page_numbers[i] == rd.info_number;
    if (info_taken) rd.info_number = 0;
    ctx->info_id = rd.info_number;
    rd.overlay_page = -1;
    // The information object written by the update keeps the file's entries.
    job_copy_info(ctx, ctx);
    // An encrypted file stays encrypted with its own key: every new string
    // and stream is encrypted as the file's own are.
    if (rd.encrypted) {
        ctx->crypt.encrypt = 1;
        ctx->crypt.encrypt_id = 0;
        ctx->crypt.file_id_made = 1;
    }
    // The private copy that takes the update is made now: a file that cannot
    // be replaced as a whole (see out_append.h) is refused before anything
    // is drawn on it.
    if (!out_append_attach(ctx)) return fail("the file cannot be read");
    if (!out_append_prepare(ctx)) return fail(out_append_refusal(ctx));
    reader_piece_trim(ctx);
    return 1;
}

DocContext* reader_new_for_rewrite(const char* file_name) {
    return reader_new_for_rewrite_passwords(file_name, nullptr, nullptr);
}

DocContext* reader_new_for_rewrite_passwords(const char* file_name, const char* owner_password,
                                             const char* user_password) {
    DocContext* ctx = doc_new_default();
    if (!ctx) return nullptr;
    auto put = [](uint8_t field[32], const char* text) {
        std::memset(field, 0, 32);
        if (!text) return;
        size_t n = std::strlen(text);
        std::memcpy(field, text, n < 32 ? n : 32);
    };
    put(ctx->crypt.owner_pw, owner_password);
    put(ctx->crypt.user_pw, user_password);
    if (reader_open_for_rewrite(ctx, file_name) != 1) {
        doc_delete(ctx);
        return nullptr;
    }
    return ctx;
}

int reader_begin_page_overlay(DocContext* ctx, int index) {
    g_overlay_refusal = nullptr;
    if (!doc_valid(ctx) || ctx->mode != JOB_MODE_REWRITE || !page_index_ok(ctx, index)) return 0;
    const int scope = doc_scope(ctx);
    if (scope == DOC_SCOPE_PAGE || scope == DOC_SCOPE_PATH || ctx->in_stream || ctx->rd.overlay_page >= 0) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return 0;
    }
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT, "reader_begin_page_overlay");
    const std::string page = ctx->rd.page_texts[index];
    size_t open = rewrite_text::outer_dict(page);
    if (open == npos) return 0;
    // A page whose drawing readers would not show is refused before
    // anything is written.
    g_overlay_refusal = overlay_refusal(ctx, index);
    reader_piece_trim(ctx);
    if (g_overlay_refusal) return 0;

    // The page box: the crop box when the page has one, else the media box.
    // Without a box that reads, readers show a US Letter page.
    double box[4] = {0, 0, 612, 792};
    double crop[4];
    if (read_box(ctx, page, open, "/CropBox", crop)) {
        std::memcpy(box, crop, sizeof box);
    } else {
        double media[4];
        if (read_box(ctx, page, open, "/MediaBox", media)) std::memcpy(box, media, sizeof box);
    }
    // Kept within ten million points, as every page the engine draws on: a
    // box beyond it is no page, and its numbers must fit the whole-point
    // fields.
    auto held = [](double v) { return v > 1e7 ? 1e7 : v < -1e7 ? -1e7 : v; };
    const double llx = held(std::fmin(box[0], box[2])), lly = held(std::fmin(box[1], box[3]));
    const double width = held(std::fabs(box[2] - box[0])), height = held(std::fabs(box[3] - box[1]));
    PageDefaults& j = ctx->page_defaults;
    j.page_box_left = static_cast<int32_t>(llx);
    j.page_box_bottom = static_cast<int32_t>(lly);
    j.page_width = static_cast<float>(static_cast<int32_t>(width));
    j.page_height = static_cast<float>(static_cast<int32_t>(height));
    j.drawn_rotation = rotation_of(ctx, page, open);
    ctx->page_width = static_cast<float>(width);
    ctx->page_height = static_cast<float>(height);

    // The page state of a page being begun, without adding a page: the page
    // is already in the file's page tree.
    for (float& b : ctx->boxes) b = 0;
    ctx->thumbnail = -1;
    ctx->content_count = 0;
    ctx->in_stream = 0;
    ctx->procset = 0;
    ctx->draw = DocDrawState{};
    // No font or text position of an earlier overlay carries into this one.
    doc_reset_text_state(ctx);
    ctx->fill_rule = 0;
    ctx->rd.overlay_page = index;
    doc_set_scope(ctx, DOC_SCOPE_PAGE);
    doc_notify(ctx, &DocAttachHooks::page_begin);

    // "q" before the page's own contents, "Q" after them, then the stream
    // for the new drawing, which starts from the default graphics state.
    doc_begin_contents(ctx);
    out_puts(ctx, "q ");
    doc_end_contents(ctx);
    if (ctx->content_count >= 1) ctx->content_flags[ctx->content_count - 1] = 1;
    doc_begin_contents(ctx);
    out_puts(ctx, "Q ");
    doc_end_contents(ctx);
    doc_begin_contents(ctx);
    return ctx->content_count == 3 ? 1 : 0;
}

int reader_end_page_overlay(DocContext* ctx, int index) {
    if (!doc_valid(ctx) || ctx->mode != JOB_MODE_REWRITE) return 0;
    ReaderFields& rd = ctx->rd;
    if (rd.overlay_page < 0 || rd.overlay_page != index || !page_index_ok(ctx, index)) return 0;
    doc_check_scope(ctx, DOC_SCOPE_PAGE, "reader_end_page_overlay");
    if (ctx->draw.gstate_level > 0) doc_raise_error(ctx, DOC_ERR_STATE, "");
    doc_end_contents(ctx);
    doc_reset_text_state(ctx);

    std::string page = page_to_rewrite(ctx, index);
    std::vector<std::string> before, after;
    for (int32_t k = 0; k < ctx->content_count; ++k) {
        (ctx->content_flags[k] ? before : after).push_back(ref_text(ctx, ctx->content_ids[k]));
    }
    bool ok = rewrite_text::put_contents(ctx, page, before, after);

    // New annotations of the page.
    std::string keys;
    doc_notify_page_keys(ctx, keys);
    if (ok) ok = rewrite_text::put_annots(ctx, page, keys);

    // The resources the new content uses.
    const std::vector<rewrite_text::ResourceEntries> add =
        rewrite_text::split_resource_text(capture_page_resources(ctx));
    size_t open = ok ? rewrite_text::outer_dict(page) : npos;
    size_t v = open == npos ? LEX_NONE : lex_dict_value(page.data(), page.size(), open, "/Resources");
    int64_t res_number = 0;
    if (v != LEX_NONE && page[v] == '<') {
        size_t e = lex_skip_value(page.data(), page.size(), v);
        std::string res = page.substr(v, e - v);
        if (rewrite_text::merge_resources(ctx, res, add)) page.replace(v, e - v, res);
        ok = ok && rewrite_text::write_object_again(ctx, page);
    } else if (v != LEX_NONE && lex_read_ref(page.data(), page.size(), v, &res_number, nullptr)) {
        ok = ok && rewrite_text::write_object_again(ctx, page);
        std::string res = rewrite_text::fetch_object(ctx, res_number);
        if (ok && !res.empty() && rewrite_text::merge_resources(ctx, res, add))
            rewrite_text::write_object_again(ctx, res);
    } else {
        ok = false;
    }
    if (ok) store_page_text(ctx, index, recorded_again(page, rd.page_texts[index]));

    doc_notify(ctx, &DocAttachHooks::page_objects);
    ctx->content_count = 0;
    rd.overlay_page = -1;
    // No view into the source's pieces is held between pages.
    reader_piece_trim(ctx);
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    if (ctx->flush_mode & DOC_FLUSH_PAGE) out_flush(ctx);
    return ok ? 1 : 0;
}
