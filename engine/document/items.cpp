// Page items of the document class: text blocks, image files and straight
// lines drawn on a new page of an output, on a page inserted into an input,
// or over an existing page of an input; and AddPage, which makes the pages
// they are drawn on.  Items are placed like the engine's stamps: position
// codes and offsets by the job page box and the drawn page's rotation.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/content/image.h"
#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out_append.h"
#include "engine/document/overlay.h"
#include "engine/document/zorvo_document.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/reader/job.h"
#include "engine/stamp/layout_item.h"

namespace {

// Images this wide or high, in pixels, are refused.
constexpr uint32_t kMaxItemPixels = 14400;

// Kind of an image file by its first ten bytes: 1 TIFF, 2 JPEG, 3 GIF,
// 4 PNG; 0 for anything else or a file shorter than ten bytes.
int image_kind(const char* path) {
    if (!path || !*path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    unsigned char b[10];
    size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n < sizeof b) return 0;
    if ((b[0] == 'M' && b[1] == 'M') || (b[0] == 'I' && b[1] == 'I')) return 1;
    if (b[0] == 0xFF && b[1] == 0xD8) return 2;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return 3;
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return 4;
    return 0;
}

float normal_angle(int32_t degrees) {
    float a = std::fmod(static_cast<float>(degrees), 360.0f);
    return a < 0 ? a + 360.0f : a;
}

// The content streams that hold an item's drawing: the one open when the
// item started up to the last one, ended and flagged with the item's
// placement; a new stream is begun for what follows.
struct StreamSpan {
    DocContext* ctx;
    int32_t first = 0;
    bool page = false;
    explicit StreamSpan(DocContext* c) : ctx(c) {
        page = doc_scope(ctx) == DOC_SCOPE_PAGE;
        if (page && !ctx->in_stream) doc_begin_contents(ctx);
        first = ctx->in_stream ? ctx->content_count - 1 : ctx->content_count;
    }
    void finish(int32_t place_before) {
        if (!page || !ctx->in_stream) return;
        doc_end_contents(ctx);
        for (int32_t s = first < 0 ? 0 : first; s < ctx->content_count; ++s)
            ctx->content_flags[s] = place_before == 1 ? 1 : 0;
        doc_begin_contents(ctx);
    }
};

// A link over a rectangle of the page (border solid, width 0).
void add_link(DocContext* ctx, int32_t kind, const char* target, int32_t page, float llx, float lly, float urx,
              float ury) {
    if (!target || !*target) return;
    int32_t count = ctx->rd.page_count > 0 ? ctx->rd.page_count : 1;
    if (page > count) page = count;
    if (page < 1) page = 1;
    switch (kind) {
    case 1:
        annot_set_border_style(ctx, "solid", 0);
        link_add_uri(ctx, llx, lly, urx, ury, target);
        break;
    case 2:
        annot_set_border_style(ctx, "solid", 0);
        link_add_local_page(ctx, llx, lly, urx, ury, page, "retain");
        break;
    case 3: {
        std::string file(target);
        for (char& c : file)
            if (c == '\\') c = '/';
        annot_set_border_style(ctx, "solid", 0);
        link_add_launch(ctx, llx, lly, urx, ury, file.c_str());
        break;
    }
    case 4:
        annot_set_border_style(ctx, "solid", 0);
        link_add_remote_pdf(ctx, llx, lly, urx, ury, target, page, "retain");
        break;
    default:
        break;
    }
}

}  // namespace

int ZorvoPdfDocument::DrawImageItem(const ImageItem* item) {
    DocContext* ctx = engine;
    if (!doc_valid(ctx) || !item || !item->path) return 0;
    const int kind = image_kind(item->path);
    if (!kind) return 0;
    const int32_t handle = image_open_file_page(ctx, kind, item->path, item->tiff_page);
    if (handle < 0) return 0;
    ImageRecord* rec = image_slot(ctx, handle);
    const float pw_f = rec ? rec->width : 0, ph_f = rec ? rec->height : 0;
    if (!rec || !(pw_f >= 1) || !(ph_f >= 1) || pw_f >= kMaxItemPixels || ph_f >= kMaxItemPixels) {
        image_close_api(ctx, handle);
        return 0;
    }
    const int32_t pw = static_cast<int32_t>(pw_f), ph = static_cast<int32_t>(ph_f);

    float sx = 1, sy = 1;
    float w = static_cast<float>(item->width), h = static_cast<float>(item->height);
    if (item->width == 0) w = static_cast<float>(pw);
    else sx = w / static_cast<float>(pw);
    if (sx == 1 && item->scale_x > 0) {
        sx = static_cast<float>(item->scale_x) / 100.0f;
        w = static_cast<float>(pw) * sx;
    }
    if (item->height == 0) h = static_cast<float>(ph);
    else sy = h / static_cast<float>(ph);
    if (sy == 1 && item->scale_y > 0) {
        sy = static_cast<float>(item->scale_y) / 100.0f;
        h = static_cast<float>(ph) * sy;
    }

    const float angle = normal_angle(item->rotation + ctx->page_defaults.drawn_rotation);
    float bw = w, bh = h;
    if (angle != 0) job_rotated_extent(&bw, &bh, angle);
    int px = item->x == 0 ? 1 : item->x;
    int py = item->y == 0 ? 1 : item->y;
    const int iw = static_cast<int>(bw), ih = static_cast<int>(bh);
    job_place_box(ctx, iw, ih, 0, 0, &px, &py, nullptr, nullptr);
    float dx = 0, dy = 0;
    job_page_vector(ctx, static_cast<float>(item->offset_x), static_cast<float>(item->offset_y), &dx, &dy);
    const float left = static_cast<float>(ctx->page_defaults.page_box_left);
    const float bottom = static_cast<float>(ctx->page_defaults.page_box_bottom);
    const float page_h = ctx->page_defaults.page_height;
    // The placed box in page space.
    const float llx = left + dx + static_cast<float>(px);
    const float lly = bottom + dy + page_h - static_cast<float>(py) - static_cast<float>(ih);
    const float cx = llx + static_cast<float>(iw) / 2, cy = lly + static_cast<float>(ih) / 2;

    StreamSpan span(ctx);
    gs_save(ctx);
    if (angle != 0) {
        gs_translate(ctx, cx, cy);
        gs_rotate(ctx, angle);
        gs_translate(ctx, -w / 2, -h / 2);
    } else {
        gs_translate(ctx, llx, lly);
    }
    gs_scale(ctx, sx, sy);
    add_link(ctx, item->link_kind, item->link_target, item->link_page, llx, lly, llx + static_cast<float>(iw),
             lly + static_cast<float>(ih));
    image_place_api(ctx, handle, 0, 0, 1);
    gs_restore(ctx);
    image_close_api(ctx, handle);
    span.finish(item->place_before);
    return 1;
}

int ZorvoPdfDocument::DrawLineItem(const LineItem* item) {
    DocContext* ctx = engine;
    if (!doc_valid(ctx) || !item) return 1;
    const int32_t rotation = ctx->page_defaults.drawn_rotation;
    const bool turned = rotation == 90 || rotation == 270;
    const float page_w = ctx->page_defaults.page_width, page_h = ctx->page_defaults.page_height;
    float length;
    if (turned) {
        if (item->length_height > 0) length = page_w * static_cast<float>(item->length_height) / 100.0f;
        else if (item->length_width > 0) length = page_h * static_cast<float>(item->length_width) / 100.0f;
        else length = page_h;
    } else {
        if (item->length_height > 0) length = page_h * static_cast<float>(item->length_height) / 100.0f;
        else if (item->length_width > 0) length = page_w * static_cast<float>(item->length_width) / 100.0f;
        else length = page_w;
    }
    if (!std::isfinite(length) || length > 1e7f) length = 0;
    const int32_t len = static_cast<int32_t>(length);
    const int32_t thick = item->thickness;

    // The line's box is placed as the line is drawn: turned with the item's
    // and the page's rotation, so that a line along the top as the reader
    // sees a turned page stays on the page.
    const float angle = normal_angle(item->rotation + rotation);
    float bw = static_cast<float>(len), bh = static_cast<float>(thick);
    if (angle != 0) job_rotated_extent(&bw, &bh, angle);
    const int iw = static_cast<int>(bw), ih = static_cast<int>(bh);
    int px = item->x, py = item->y;
    job_place_box(ctx, iw, ih, 0, 0, &px, &py, nullptr, nullptr);
    float dx = 0, dy = 0;
    job_page_vector(ctx, static_cast<float>(item->offset_x), static_cast<float>(item->offset_y), &dx, &dy);
    const float left = static_cast<float>(ctx->page_defaults.page_box_left);
    const float bottom = static_cast<float>(ctx->page_defaults.page_box_bottom);
    const float llx = left + dx + static_cast<float>(px);
    const float lly = bottom + dy + page_h - static_cast<float>(py) - static_cast<float>(ih);

    StreamSpan span(ctx);
    gs_save(ctx);
    const uint32_t c = item->color;
    const float k = 1.0f / 255.0f;
    color_set(ctx, "stroke", "rgb", static_cast<float>(c & 0xFF) * k, static_cast<float>((c >> 8) & 0xFF) * k,
              static_cast<float>((c >> 16) & 0xFF) * k, 0);
    gs_set_line_width(ctx, static_cast<float>(thick));
    if (angle == 0) {
        path_move_to(ctx, llx, lly);
        path_line_to(ctx, llx + static_cast<float>(len), lly);
    } else {
        gs_translate(ctx, llx + static_cast<float>(iw) / 2, lly + static_cast<float>(ih) / 2);
        gs_rotate(ctx, angle);
        path_move_to(ctx, -static_cast<float>(len) / 2, 0);
        path_line_to(ctx, static_cast<float>(len) / 2, 0);
    }
    path_stroke(ctx);
    gs_restore(ctx);
    span.finish(item->place_before);
    return 1;
}

int ZorvoPdfDocument::DrawItems(ZorvoPdfPage* p) {
    if (!p) return 0;
    for (PageItem* node = p->items.next; node; node = node->next) {
        if (!node->payload) continue;
        switch (node->kind) {
        case 0: layout_draw_text_item(engine, static_cast<const TextItem*>(node->payload)); break;
        case 1: DrawImageItem(static_cast<const ImageItem*>(node->payload)); break;
        case 2: DrawLineItem(static_cast<const LineItem*>(node->payload)); break;
        default: break;
        }
    }
    return 1;
}

int ZorvoPdfDocument::AddPage(ZorvoPdfPage* p, int where, int page_number) {
    if (!p) return 0;
    if (state == 1) {
        if (p->source) return CopyPage(engine, p);
        float w = static_cast<float>(p->Width(-1));
        float h = static_cast<float>(p->Height(-1));
        if (!doc_begin_page(engine, w, h)) return 0;
        DrawItems(p);
        doc_finish_page(engine);
        return 1;
    }
    if (state != 2) return 0;
    diagnostic.clear();
    MirrorRecord* r = mirror_record(engine);
    if (!r) return 0;
    if (r->unsupported) {
        diagnostic = r->unsupported_why ? r->unsupported_why : "the source cannot be updated";
        return 0;
    }
    // The update writes every source page again: a page whose attributes
    // readers read differently would come out as one of them.
    int32_t bad_page = 0;
    const char* bad_why = nullptr;
    if (!import_check_page_attrs(engine, xpdf, &bad_page, &bad_why)) {
        diagnostic = "page " + std::to_string(bad_page) + " of the source: " +
                     (bad_why ? bad_why : "it cannot be written again as it shows");
        return 0;
    }
    if (where == 1 && (page_number < 1 || page_number > PageCount())) {
        diagnostic = "no such page in the source";
        return 0;
    }
    // The private copy that will take the update is made before anything is
    // drawn: a source that cannot be replaced as a whole is refused here.
    if (!out_append_prepare(engine)) {
        const char* why = out_append_refusal(engine);
        diagnostic = why ? why : "the source cannot be updated";
        return 0;
    }
    if (where == 1) {
        if (!import_begin_overlay(xpdf, engine, page_number)) return 0;
        DrawItems(p);
        const int ended = import_end_overlay(xpdf, engine, page_number);
        // What was written stays listed in the update either way.
        r->changed = 1;
        return ended ? 1 : 0;
    } else {
        float w = static_cast<float>(p->Width(-1));
        float h = static_cast<float>(p->Height(-1));
        engine->page_defaults.page_box_left = 0;
        engine->page_defaults.page_box_bottom = 0;
        engine->page_defaults.drawn_rotation = 0;
        if (!doc_begin_page_at(engine, w, h, page_number)) return 0;
        DrawItems(p);
        doc_finish_page(engine);
    }
    r->changed = 1;
    return 1;
}
