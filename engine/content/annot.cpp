// annot: annotation nodes of the open page, border settings, and the writers
// of the /Annots array, the annotation objects and the embedded files.
#include "engine/content/annot.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/core/datasource.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

namespace {

// Indexed by the icon codes from note_icon and attachment_icon. Codes 0 to 3 are the attachment
// icons and 4 to 10 the note icons, so a code selects its /Name directly: "key" is word 5 of
// note_icon, giving 4 + 5 = 9, "Key".
const char* const kIconNames[11] = {"Graph", "Paperclip", "Pushpin", "Tag",       "Comment",      "Insert",
                                    "Note",  "Paragraph", "NewParagraph", "Key", "Help"};
// Indexed by border_style. annot_write_border writes no /S for style 0 and uses entry 0 for any
// style of 5 or more.
const char* const kStyleLetters[5] = {"S", "D", "B", "I", "U"};
// These are the default icons. write_object leaves /Name out for a node that has one of them.
constexpr uint8_t kIconPushpin = 2;
constexpr uint8_t kIconNote = 6;

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Object numbers written to the file are shifted by number_base: base 120 and id 4 print as 124.
// Ids kept in nodes and in page_ids stay unshifted.
long printed(const DocContext* ctx, int32_t id) { return long(ctx->number_base) + id; }

// Icon of a note: null or empty is Note; -1 for an unknown text.
int note_icon(const char* t) {
    if (!t || !*t) return kIconNote;
    // The comparison is exact and case-sensitive, so "Note" is unknown and gives -1.
    static const char* const kWords[] = {"comment", "insert", "note", "paragraph", "newparagraph", "key", "help"};
    for (int i = 0; i < 7; ++i)
        if (is(t, kWords[i])) return 4 + i;
    return -1;
}

// Icon of an attachment: null is Pushpin; -1 for an unknown text.
int attachment_icon(const char* t) {
    if (!t) return kIconPushpin;
    static const char* const kWords[] = {"graph", "paperclip", "pushpin", "tag"};
    for (int i = 0; i < 4; ++i)
        if (is(t, kWords[i])) return i;
    return -1;
}

// Maps a destination word to the index used by the kDest tables in write_local_dest and
// write_remote_dest. A null word gives the caller's fallback: 0 (retain) for local links, 1
// (fitpage) for remote ones.
int dest_code(const char* t, int fallback) {
    if (!t) return fallback;
    static const char* const kWords[] = {"retain", "fitpage", "fitwidth", "fitheight", "fitbbox"};
    for (int i = 0; i < 5; ++i)
        if (is(t, kWords[i])) return i;
    return -1;
}

// A node with the current border settings, or null.
AnnotationNode* new_node(DocContext* ctx, uint8_t kind, float llx, float lly, float urx, float ury) {
    ContentRecord* r = content_record(ctx);
    if (!r) return nullptr;
    auto* n = static_cast<AnnotationNode*>(doc_calloc(ctx, sizeof(AnnotationNode)));
    if (!n) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    n->kind = kind;
    n->rect[0] = llx;
    n->rect[1] = lly;
    n->rect[2] = urx;
    n->rect[3] = ury;
    // The border is copied when the annotation is added, so a later border setter changes only
    // annotations added after it.
    n->border = r->border;
    return n;
}

void free_node(DocContext* ctx, AnnotationNode* n) {
    doc_free(ctx, n->target);
    doc_free(ctx, n->contents);
    doc_free(ctx, n->mime_type);
    doc_free(ctx, n->title);
    doc_free(ctx, n);
}

// Copies text into *field; false when a given text could not be copied.
bool copy_text(DocContext* ctx, char** field, const char* text) {
    // A null text leaves the field null, as doc_calloc left it, and counts as success. An empty
    // text is copied.
    if (!text) return true;
    *field = util_strdup(ctx, text);
    if (!*field) doc_raise_error(ctx, DOC_ERR_MEMORY, "");
    return *field != nullptr;
}

// Appends the node, or frees it when a copy failed.
int finish(DocContext* ctx, AnnotationNode* n, bool copied) {
    // On failure the node and every text already copied into it are freed, and the page's list is
    // left unchanged.
    if (!copied) {
        free_node(ctx, n);
        return 0;
    }
    annot_list_append(ctx, n);
    return 1;
}

bool entry(DocContext* ctx, const char* what) {
    if (!doc_valid(ctx)) return false;
    doc_check_scope(ctx, DOC_SCOPE_PAGE, what);
    return true;
}

// A file name or URI as a PDF string: "(escaped)" in clear, "<hex>" of the
// text encrypted with the annotation's key when the output is encrypted.
void write_name_string(DocContext* ctx, int32_t id, const char* open_plain, const char* close_plain,
                       const char* open_hex, const char* close_hex, const char* text) {
    // The object id is passed down so the hex writer can encrypt with that object's key. Callers
    // therefore pass the annotation's id even for strings nested in an action or file spec.
    if (ctx->crypt.encrypt) {
        out_puts(ctx, open_hex);
        out_write_encrypted_hex(ctx, id, text ? text : "");
        out_puts(ctx, close_hex);
    } else {
        out_puts(ctx, open_plain);
        // The literal writer adds the parentheses.
        out_write_literal(ctx, text ? text : "", text ? std::strlen(text) : 0);
        out_puts(ctx, close_plain);
    }
}

void write_file_spec_name(DocContext* ctx, int32_t id, const char* file) {
    // In clear this writes "/F(a.pdf) "; encrypted, it writes "/F<hex> ".
    write_name_string(ctx, id, "/F", " ", "/F<", "> ", file);
}

void write_uri_action(DocContext* ctx, int32_t id, const char* uri) {
    // The closing text ends both the string and the nested action dictionary.
    write_name_string(ctx, id, "/A<</S/URI/URI", ">> ", "/A<</S/URI/URI<", "> >> ", uri);
}

void write_rect(DocContext* ctx, const AnnotationNode* n) {
    // %f prints six decimals, for example "/Rect[0.000000 0.000000 100.000000 20.000000] ".
    out_printf(ctx, "/Rect[%f %f %f %f] ", double(n->rect[0]), double(n->rect[1]), double(n->rect[2]),
               double(n->rect[3]));
}

// The object id of the target page of a local link, reserving one for a
// page that is not begun yet; 0 when the table cannot grow.
int32_t local_page_object(DocContext* ctx, int32_t page) {
    // The page is clamped like link_add_local_page's page, so it never asks for a table larger
    // than that limit.
    if (page > ANNOT_MAX_LINK_PAGE) page = ANNOT_MAX_LINK_PAGE;
    // The table grows until it covers the page. If a growth leaves the capacity unchanged, the
    // function returns 0 instead of looping forever.
    while (ctx->page_ids && page >= ctx->page_capacity) {
        const int32_t before = ctx->page_capacity;
        doc_grow_page_ids(ctx);
        if (ctx->page_capacity <= before) return 0;
    }
    if (!ctx->page_ids) return 0;
    // -1 marks a page without an object yet. The id reserved here is the one that page must later
    // be written under, so a link can point to a page that is not begun.
    if (ctx->page_ids[page] == -1) ctx->page_ids[page] = obj_new_id(ctx);
    return ctx->page_ids[page];
}

void write_local_dest(DocContext* ctx, const AnnotationNode* n) {
    // A file opened for rewriting numbers its own pages first (their objects
    // are the file's) and the pages it adds after them.
    const ReaderFields& rd = ctx->rd;
    long obj;
    int generation = 0;
    // Example: a file read with 5 pages and number_base above 0. A link to page 3 uses that file's
    // own object and generation for page 3. A link to page 7 becomes index 7 - 5 = 2 in this
    // document's page table.
    if (ctx->number_base > 0 && rd.page_count > 0 && n->page >= 1 && n->page <= rd.page_count) {
        obj = rd.page_numbers && n->page - 1 < rd.page_slots ? rd.page_numbers[n->page - 1] : 0;
        // The generation stays 0 unless the reader's table records a positive one for that object.
        if (rd.obj_generations && obj > 0 && obj < rd.obj_capacity && rd.obj_generations[obj] > 0)
            generation = rd.obj_generations[obj];
    } else {
        const int32_t index = ctx->number_base > 0 ? n->page - rd.page_count : n->page;
        obj = printed(ctx, local_page_object(ctx, index));
    }
    static const char* const kDest[5] = {"/Dest[%ld %d R /XYZ null null 0] ", "/Dest[%ld %d R /Fit] ",
                                         "/Dest[%ld %d R /FitH 0] ", "/Dest[%ld %d R /FitV 0] ",
                                         "/Dest[%ld %d R /FitB] "};
    // A dest of 5 or more falls back to entry 0, /XYZ null null 0, which keeps the current view.
    out_printf(ctx, kDest[n->dest < 5 ? n->dest : 0], obj, generation);
}

// The page of another file is named by its number from 0: no object of this
// file stands for it.
void write_remote_dest(DocContext* ctx, const AnnotationNode* n) {
    static const char* const kDest[5] = {"/D[%d /XYZ null null 0] ", "/D[%d /Fit] ", "/D[%d /FitH 2000] ",
                                         "/D[%d /FitV 0] ", "/D[%d /FitB] "};
    // The page is lowered by one because the other file counts from 0: page 1 becomes /D[0 ...].
    out_printf(ctx, kDest[n->dest < 5 ? n->dest : 0], int(n->page - 1));
}

void write_embedded_file(DocContext* ctx, const AnnotationNode* n) {
    // n->object now holds the id that write_object reserved for the embedded stream, not the
    // annotation's id.
    obj_begin(ctx, n->object);
    out_puts(ctx, "<</Type/EmbeddedFile ");
    if (n->mime_type) {
        // The subtype is a name: "text/plain" becomes /text#2Fplain.
        const size_t len = std::strlen(n->mime_type);
        // Each byte may grow to #XX, which is three characters, plus one for the terminator. If
        // the allocation fails, /Subtype is left out.
        char* escaped = static_cast<char*>(doc_malloc(ctx, len * 3 + 1));
        if (escaped) {
            util_escape_name(ctx, n->mime_type, len, escaped);
            out_printf(ctx, "/Subtype /%s ", escaped);
            doc_free(ctx, escaped);
        }
    }
    if (ctx->compression > 0) out_puts(ctx, "/Filter/FlateDecode ");
    // The length is known only after the copy, so the dictionary points to a separate object. That
    // object is written right after the stream, with the count.
    const int32_t length_id = obj_new_id(ctx);
    out_printf(ctx, "/Length %ld 0 R ", printed(ctx, length_id));
    out_puts(ctx, ">> ");
    // CR LF: after a lone CR a reader would take a leading LF of the data as
    // part of the line end.
    out_puts(ctx, " stream\r\n");
    const int64_t start = out_tell(ctx);
    DataSource src{};
    src.init = src_file_init;
    src.fill = src_file_fill;
    src.terminate = src_file_term;
    src_file_setup(&src, n->target, 0, 0);
    src_copy_stream(ctx, &src, n->object, 0);
    // Measured between the two markers, so the length counts only the bytes that src_copy_stream
    // wrote.
    const int64_t length = out_tell(ctx) - start;
    out_puts(ctx, "\rendstream ");
    out_puts(ctx, "endobj ");
    obj_begin(ctx, length_id);
    out_printf(ctx, "%ld ", long(length));
    out_puts(ctx, "endobj ");
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);
}

void write_object(DocContext* ctx, AnnotationNode* n) {
    const int32_t id = n->object;
    // The id is the one annot_write_annots_array put into the page's /Annots. Writing under any
    // other id would break that reference.
    obj_begin(ctx, id);
    out_puts(ctx, " <<");
    switch (n->kind) {
    case ANNOT_TEXT_NOTE:
        out_puts(ctx, "/Subtype /Text ");
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        if (n->open) out_puts(ctx, "/Open true ");
        if (n->icon != kIconNote) out_printf(ctx, "/Name/%s ", kIconNames[n->icon]);
        out_puts(ctx, "/Contents");
        // A note always gets /Contents, empty when none was given. /T is written only when there
        // is a title.
        out_write_text(ctx, n->contents ? n->contents : "");
        out_puts(ctx, " ");
        if (n->title) {
            out_puts(ctx, "/T");
            out_write_text(ctx, n->title);
            out_puts(ctx, " ");
        }
        break;
    case ANNOT_LOCAL_LINK:
        out_puts(ctx, "/Subtype/Link ");
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        write_local_dest(ctx, n);
        break;
    case ANNOT_REMOTE_LINK:
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        out_puts(ctx, "/A");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type/Action/S/GoToR ");
        write_remote_dest(ctx, n);
        out_puts(ctx, "/F");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type/FileSpec ");
        write_file_spec_name(ctx, id, n->target);
        write_uri_action(ctx, id, n->target);
        out_puts(ctx, ">> ");
        out_puts(ctx, ">> ");
        out_puts(ctx, "/Subtype/Link ");
        break;
    case ANNOT_URI_LINK:
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        write_uri_action(ctx, id, n->target);
        out_puts(ctx, "/Subtype /Link ");
        break;
    case ANNOT_LAUNCH_LINK:
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        out_puts(ctx, "/A");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type /Action /S /Launch ");
        out_puts(ctx, "/F");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type /FileSpec ");
        write_file_spec_name(ctx, id, n->target);
        out_puts(ctx, ">> ");
        out_puts(ctx, ">> ");
        out_puts(ctx, "/Subtype /Link ");
        break;
    case ANNOT_FILE_ATTACHMENT:
        out_puts(ctx, "/Subtype/FileAttachment ");
        write_rect(ctx, n);
        annot_write_border(ctx, n);
        if (n->icon != kIconPushpin) out_printf(ctx, "/Name/%s ", kIconNames[n->icon]);
        if (n->title) {
            out_puts(ctx, "/T");
            out_write_text(ctx, n->title);
            out_puts(ctx, " ");
        }
        if (n->contents) {
            out_puts(ctx, "/Contents");
            out_write_text(ctx, n->contents);
            out_puts(ctx, " ");
        }
        out_printf(ctx, "/F %d ", 28);
        out_puts(ctx, "/FS");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type /FileSpec ");
        write_file_spec_name(ctx, id, n->target);
        // n->object is replaced with a new id for the embedded stream. From here on the node no
        // longer holds its annotation's id, and write_embedded_file reads this new id.
        n->object = obj_new_id(ctx);
        out_printf(ctx, "/EF<</F %ld 0 R>> ", printed(ctx, n->object));
        out_puts(ctx, ">> ");
        break;
    default:
        break;
    }
    // Every kind ends with /Type /Annot. A kind not listed gets only that.
    out_puts(ctx, "/Type /Annot ");
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
}

}  // namespace

void annot_border_defaults(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    if (!r) return;
    // These values are exactly the ones annot_write_border treats as needing no output.
    r->border = BorderStyle{0, 1.0f, {0, 0, 0}, {3, 3}};
}

void annot_set_border_style(DocContext* ctx, const char* style, float width) {
    if (!doc_valid(ctx)) return;
    // Border setters accept document scope as well as page scope, unlike the add functions, which
    // accept only page scope.
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE, "annot_set_border_style");
    ContentRecord* r = content_record(ctx);
    if (!r) return;
    // Null or "solid" gives style 0 and "dashed" gives style 1. Any other text raises
    // DOC_ERR_VALUE and leaves the style as it was.
    if (!style || is(style, "solid")) r->border.border_style = 0;
    else if (is(style, "dashed")) r->border.border_style = 1;
    else doc_raise_error(ctx, DOC_ERR_VALUE, "");
    r->border.border_width = width;
}

void annot_set_border_color(DocContext* ctx, float red, float green, float blue) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE, "annot_set_border_color");
    ContentRecord* r = content_record(ctx);
    if (!r) return;
    r->border.border_color[0] = red;
    r->border.border_color[1] = green;
    r->border.border_color[2] = blue;
}

void annot_set_border_dash(DocContext* ctx, float on, float off) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE, "annot_set_border_dash");
    ContentRecord* r = content_record(ctx);
    if (!r) return;
    r->border.border_dash[0] = on;
    r->border.border_dash[1] = off;
}

int annot_add_text_note(DocContext* ctx, float llx, float lly, float urx, float ury, const char* contents,
                        const char* title, const char* icon, int open) {
    if (!entry(ctx, "annot_add_text_note")) return 0;
    // The icon is checked before any allocation, so a bad icon allocates nothing.
    const int code = note_icon(icon);
    if (code < 0) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    AnnotationNode* n = new_node(ctx, ANNOT_TEXT_NOTE, llx, lly, urx, ury);
    if (!n) return 0;
    n->icon = uint8_t(code);
    n->open = open ? 1 : 0;
    // && stops at the first failed copy, and finish then frees the node.
    const bool ok = copy_text(ctx, &n->contents, contents) && copy_text(ctx, &n->title, title);
    return finish(ctx, n, ok);
}

int annot_add_file_attachment(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name,
                              const char* description, const char* author, const char* mime_type,
                              const char* icon) {
    if (!entry(ctx, "annot_add_file_attachment")) return 0;
    const int code = attachment_icon(icon);
    if (!file_name || code < 0) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    // The file is read when the page ends; one that cannot be read now is
    // refused rather than embedded empty.
    struct stat st {};
    FILE* f = nullptr;
    // Only readability is checked here. The file is closed at once and reopened by name when
    // write_embedded_file copies it.
    if (stat(file_name, &st) != 0 || !S_ISREG(st.st_mode) || !(f = std::fopen(file_name, "rb"))) {
        doc_raise_error(ctx, DOC_ERR_IO, "");
        return 0;
    }
    std::fclose(f);
    AnnotationNode* n = new_node(ctx, ANNOT_FILE_ATTACHMENT, llx, lly, urx, ury);
    if (!n) return 0;
    n->icon = uint8_t(code);
    const bool ok = copy_text(ctx, &n->target, file_name) && copy_text(ctx, &n->contents, description) &&
                    copy_text(ctx, &n->title, author) && copy_text(ctx, &n->mime_type, mime_type);
    return finish(ctx, n, ok);
}

int link_add_local_page(DocContext* ctx, float llx, float lly, float urx, float ury, int32_t page,
                        const char* dest) {
    if (!entry(ctx, "link_add_local_page")) return 0;
    const int code = dest_code(dest, 0);
    if (code < 0 || page < 1) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    AnnotationNode* n = new_node(ctx, ANNOT_LOCAL_LINK, llx, lly, urx, ury);
    if (!n) return 0;
    n->dest = uint8_t(code);
    // Pages above ANNOT_MAX_LINK_PAGE are clamped rather than refused.
    n->page = page > ANNOT_MAX_LINK_PAGE ? ANNOT_MAX_LINK_PAGE : page;
    return finish(ctx, n, true);
}

int link_add_remote_pdf(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name,
                        int32_t page, const char* dest) {
    if (!entry(ctx, "link_add_remote_pdf")) return 0;
    const int code = dest_code(dest, 1);
    // Pages of the other file are counted from 0 there: a page below 1
    // would name no page.
    if (!file_name || code < 0 || page < 1) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    AnnotationNode* n = new_node(ctx, ANNOT_REMOTE_LINK, llx, lly, urx, ury);
    if (!n) return 0;
    n->dest = uint8_t(code);
    n->page = page;
    return finish(ctx, n, copy_text(ctx, &n->target, file_name));
}

int link_add_uri(DocContext* ctx, float llx, float lly, float urx, float ury, const char* uri) {
    if (!entry(ctx, "link_add_uri")) return 0;
    // Null and empty URIs are both refused. link_add_launch refuses only a null name.
    if (!uri || !*uri) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    AnnotationNode* n = new_node(ctx, ANNOT_URI_LINK, llx, lly, urx, ury);
    if (!n) return 0;
    return finish(ctx, n, copy_text(ctx, &n->target, uri));
}

int link_add_launch(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name) {
    if (!entry(ctx, "link_add_launch")) return 0;
    if (!file_name) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    AnnotationNode* n = new_node(ctx, ANNOT_LAUNCH_LINK, llx, lly, urx, ury);
    if (!n) return 0;
    return finish(ctx, n, copy_text(ctx, &n->target, file_name));
}

void annot_list_append(DocContext* ctx, AnnotationNode* node) {
    ContentRecord* r = content_record(ctx);
    if (!r || !node) return;
    node->next = nullptr;
    // The walk to the tail keeps adding order. That order is also the order of /Annots and of the
    // written objects.
    AnnotationNode** tail = &r->annots;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void annot_list_clear(DocContext* ctx) { annot_list_free(ctx); }

void annot_list_free(DocContext* ctx) {
    auto* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    if (!r) return;
    AnnotationNode* n = r->annots;
    // The list is detached before its nodes are freed, so the record never points to freed memory.
    r->annots = nullptr;
    while (n) {
        AnnotationNode* next = n->next;
        free_node(ctx, n);
        n = next;
    }
}

void annot_write_annots_array(DocContext* ctx, std::string& page_text) {
    auto* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    // A page without annotations gets no /Annots key at all.
    if (!r || !r->annots) return;
    page_text += "/Annots[";
    for (AnnotationNode* n = r->annots; n; n = n->next) {
        // Each annotation's object id is reserved here. This must run before annot_write_objects,
        // which writes under these ids.
        n->object = obj_new_id(ctx);
        page_text += std::to_string(printed(ctx, n->object));
        page_text += " 0 R ";
    }
    page_text += "] ";
}

void annot_write_objects(DocContext* ctx) {
    auto* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    if (!r) return;
    // Two passes in this order: the first writes every annotation and reserves the attachments'
    // stream ids in n->object, and the second writes those streams.
    for (AnnotationNode* n = r->annots; n; n = n->next) write_object(ctx, n);
    for (AnnotationNode* n = r->annots; n; n = n->next)
        if (n->kind == ANNOT_FILE_ATTACHMENT) write_embedded_file(ctx, n);
}

void annot_write_border(DocContext* ctx, const AnnotationNode* n) {
    const BorderStyle& b = n->border;
    // The default border writes nothing, not even /C.
    if (b.border_style == 0 && b.border_width == 1 && b.border_color[0] == 0 && b.border_color[1] == 0 &&
        b.border_color[2] == 0 && b.border_dash[0] == 3 && b.border_dash[1] == 3)
        return;
    // File attachments get only /C. Every other kind gets /BS, /Border and /C.
    if (n->kind != ANNOT_FILE_ATTACHMENT) {
        out_puts(ctx, "/BS");
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type/Border ");
        if (b.border_style != 0) out_printf(ctx, "/S/%s ", kStyleLetters[b.border_style < 5 ? b.border_style : 0]);
        const bool dashed = b.border_style == 1;
        if (dashed) out_printf(ctx, "/D[%f %f] ", double(b.border_dash[0]), double(b.border_dash[1]));
        out_puts(ctx, ">> ");
        // Example: dashed, width 2, dash 3 and 3 gives "/BS <</Type/Border /S/D /D[3.000000
        // 3.000000] >> /Border[0 0 2.000000[3.000000 3.000000]] ".
        out_printf(ctx, "/Border[0 0 %f", double(b.border_width));
        // A dash of 0 and 0 is left out of /Border, although /BS still gets its /D.
        if (dashed && !(b.border_dash[0] == 0 && b.border_dash[1] == 0))
            out_printf(ctx, "[%f %f]", double(b.border_dash[0]), double(b.border_dash[1]));
        out_puts(ctx, "] ");
    }
    out_printf(ctx, "/C[%f %f %f] ", double(b.border_color[0]), double(b.border_color[1]),
               double(b.border_color[2]));
}
