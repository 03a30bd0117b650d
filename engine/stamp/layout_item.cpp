// layout_item: the text block of a page built or overlaid through the
// document class: lines broken to a width, aligned with leading blanks,
// placed by the job interface's placement rules, optionally turned, stroked
// and linked.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "engine/reader/job.h"
#include "engine/stamp/layout_item.h"
#include "engine/stamp/stamp_macros.h"

namespace {

// Width of bytes in a font, truncated to whole points.
int32_t whole_width(DocContext* ctx, const char* bytes, size_t length, int32_t font, float size) {
    if (length == 0) return 0;
    float w = text_string_width_len(ctx, bytes, static_cast<int32_t>(length), font, size);
    if (!std::isfinite(w) || w >= 2147483520.0f || w <= -2147483520.0f) return 0;
    return static_cast<int32_t>(w);
}

// Left and bottom of the page box the job draws on: 0 for a page the
// document begins itself, the crop (else media) box's corner of an existing
// page opened for drawing.
void page_box_origin(DocContext* ctx, float* left, float* bottom) {
    *left = static_cast<float>(ctx->page_defaults.page_box_left);
    *bottom = static_cast<float>(ctx->page_defaults.page_box_bottom);
}

bool is_standard_font(const char* name, char* canonical) {
    const int code = job_base14_code(name);
    return code != 0 && job_base14_name(canonical, code);
}

}  // namespace

int layout_break_lines(DocContext* ctx, const char* text, int32_t font, float size, int32_t width,
                       int32_t height, int32_t wrap, TextItemLines* out) {
    if (!doc_valid(ctx) || !text || !out) return 0;
    if (!font_record(ctx, font) || !(size > 0) || !std::isfinite(size)) return 0;
    out->lines.clear();
    out->widths.clear();
    out->widest = 0;

    int32_t max_lines = TEXT_ITEM_MAX_LINES;
    // Whole points of the size; a size beyond the 32-bit range is taller
    // than any box.
    const int32_t isize = size < 2147483520.0f ? static_cast<int32_t>(size) : INT32_MAX;
    if (height > 0 && isize > 0 && height / isize < max_lines) max_lines = height / isize;
    const float page_limit = ctx->page_defaults.page_width - 2;
    const size_t n = std::strlen(text);

    auto add = [&](size_t start, size_t end) {
        std::string line(text + start, end - start);
        const int32_t w = whole_width(ctx, line.data(), line.size(), font, size);
        out->lines.push_back(std::move(line));
        out->widths.push_back(w);
        if (w > out->widest) out->widest = w;
    };
    // Skips the rest of a word that did not fit, and the blank or line feed
    // that ends it (the line has ended there already).
    auto drop_word = [&](size_t i) {
        while (i < n && text[i] != ' ' && text[i] != '\n') ++i;
        if (i < n) ++i;
        return i;
    };

    size_t start = 0;
    size_t i = 0;
    double width_so_far = 0;   // width of text[start, i) in points, not truncated
    long last_blank = -1;      // index in text of the line's last blank
    while (i <= n) {
        if (i == n) {
            if (i > start && static_cast<int32_t>(out->lines.size()) < max_lines) add(start, i);
            break;
        }
        const char c = text[i];
        if (c == '\n') {
            if (static_cast<int32_t>(out->lines.size()) >= max_lines) break;
            add(start, i);
            start = i + 1;
            i = start;
            width_so_far = 0;
            last_blank = -1;
            continue;
        }
        const double with = width_so_far + text_string_width_len(ctx, text + i, 1, font, size);
        const int32_t whole = std::isfinite(with) && std::fabs(with) < 2e9 ? static_cast<int32_t>(with) : 0;
        // A line always keeps its first byte, so that a byte wider than the
        // limits cannot stop the reading.
        const bool first = i == start;
        const bool over_width = !first && width > 0 && whole > width;
        const bool over_page = !first && !over_width && static_cast<float>(whole) > page_limit;
        if (over_width || over_page) {
            // A page-width cut is bounded by the line table only.
            const int32_t have = static_cast<int32_t>(out->lines.size());
            if (have >= (over_width ? max_lines : TEXT_ITEM_MAX_LINES)) break;
            size_t next;
            if (wrap || over_page) {
                if (last_blank >= 0) {
                    add(start, static_cast<size_t>(last_blank));
                    next = static_cast<size_t>(last_blank) + 1;
                } else {
                    add(start, i);
                    next = drop_word(i);
                }
            } else {
                add(start, i);
                next = i;
            }
            if (over_page)
                while (next < n && text[next] == ' ') ++next;
            start = next;
            i = next;
            width_so_far = 0;
            last_blank = -1;
            continue;
        }
        if (c == ' ') last_blank = static_cast<long>(i);
        width_so_far = with;
        ++i;
    }
    return 1;
}

void layout_pad_lines(DocContext* ctx, TextItemLines* lines, int32_t font, float size, int32_t block_width,
                      int32_t align) {
    if (!doc_valid(ctx) || !lines) return;
    if (align != TEXT_ITEM_CENTER && align != TEXT_ITEM_RIGHT) return;
    const float blank = text_string_width_len(ctx, " ", 1, font, size);
    if (!(blank > 0) || !std::isfinite(blank)) return;
    for (size_t k = 0; k < lines->lines.size(); ++k) {
        const int32_t w = lines->widths[k];
        if (w >= block_width) continue;
        int64_t gap = static_cast<int64_t>(block_width) - w;
        if (align == TEXT_ITEM_CENTER) gap /= 2;
        int32_t count = 0;
        while (count < TEXT_ITEM_MAX_PAD && static_cast<double>(blank) * (count + 1) < static_cast<double>(gap))
            ++count;
        if (count > 0) lines->lines[k].insert(0, static_cast<size_t>(count), ' ');
    }
}

void layout_place_lines(DocContext* ctx, const TextItem* item, float cx, float cy, float w, float h,
                        float angle) {
    if (!doc_valid(ctx) || !item) return;
    const float size = static_cast<float>(item->size);
    if (angle != 0) {
        gs_translate(ctx, cx, cy);
        gs_rotate(ctx, angle);
        text_set_position(ctx, -w / 2, h / 2 - size);
    } else {
        text_set_position(ctx, cx - w / 2, cy + h / 2 - (size - 2));
    }
    if (!item->link_target || !*item->link_target) return;
    float lw = w, lh = h;
    if (angle != 0) job_rotated_extent(&lw, &lh, angle);
    const float llx = cx - lw / 2, lly = cy - lh / 2, urx = cx + lw / 2, ury = cy + lh / 2;
    int32_t page = item->link_page;
    const int32_t count = ctx->rd.page_count > 0 ? ctx->rd.page_count : 1;
    if (page > count) page = count;
    if (page < 1) page = 1;
    switch (item->link_kind) {
    case TEXT_ITEM_LINK_URI:
        annot_set_border_style(ctx, "solid", 0);
        link_add_uri(ctx, llx, lly, urx, ury, item->link_target);
        break;
    case TEXT_ITEM_LINK_PAGE:
        annot_set_border_style(ctx, "solid", 0);
        link_add_local_page(ctx, llx, lly, urx, ury, page, "retain");
        break;
    case TEXT_ITEM_LINK_LAUNCH: {
        std::string file(item->link_target);
        for (char& c : file)
            if (c == '\\') c = '/';
        annot_set_border_style(ctx, "solid", 0);
        link_add_launch(ctx, llx, lly, urx, ury, file.c_str());
        break;
    }
    case TEXT_ITEM_LINK_REMOTE:
        annot_set_border_style(ctx, "solid", 0);
        link_add_remote_pdf(ctx, llx, lly, urx, ury, item->link_target, page, nullptr);
        break;
    default:
        break;
    }
}

int layout_draw_text_item(DocContext* ctx, const TextItem* item) {
    if (!doc_valid(ctx) || !item || !item->font_name || !item->text) return 0;
    if (item->size <= 0) return 0;
    const float size = static_cast<float>(item->size);

    std::string text;
    if (!stamp_expand_macros(ctx, item->text, text)) return 0;

    char canonical[64];
    int32_t font;
    if (is_standard_font(item->font_name, canonical))
        font = font_find_or_load(ctx, canonical, ctx->page_defaults.encoding, 0);
    else
        font = font_find_or_load_windows(ctx, item->font_name, 0);
    if (font < 0) return 0;
    if (!text_set_font(ctx, font, size)) return 0;

    TextItemLines lines;
    if (!layout_break_lines(ctx, text.c_str(), font, size, item->width, item->height, item->wrap, &lines))
        return 0;
    const int32_t count = static_cast<int32_t>(lines.lines.size());
    int32_t w = item->width > 0 ? item->width : lines.widest;
    int32_t h = item->height;
    if (h <= 0) {
        const int64_t hh = (static_cast<int64_t>(item->size) + 2) * count;
        h = hh > INT32_MAX ? INT32_MAX : static_cast<int32_t>(hh);
    }
    layout_pad_lines(ctx, &lines, font, size, w, item->align);

    // Placement: the turned block's extent, the job's placement rules, the
    // offset turned with the page.
    // Summed wide: a rotation near the 32-bit limit plus the page's turn.
    float angle = static_cast<float>(
        std::fmod(static_cast<double>(item->rotation) + ctx->page_defaults.drawn_rotation, 360.0));
    if (angle < 0) angle += 360.0f;
    int32_t pw = w, ph = h;
    if (angle != 0) {
        float fw = static_cast<float>(w), fh = static_cast<float>(h);
        job_rotated_extent(&fw, &fh, angle);
        // The turned extent of a block near the 32-bit limit is kept in it.
        pw = fw < 2147483520.0f ? static_cast<int32_t>(fw) : INT32_MAX;
        ph = fh < 2147483520.0f ? static_cast<int32_t>(fh) : INT32_MAX;
    }
    int px = item->x == 0 ? 1 : item->x;
    int py = item->y == 0 ? 1 : item->y;
    int cx = 0, cy = 0;
    job_place_box(ctx, pw, ph, 1, 1, &px, &py, &cx, &cy);
    float dx = 0, dy = 0;
    job_page_vector(ctx, static_cast<float>(item->offset_x), static_cast<float>(item->offset_y), &dx, &dy);
    float left = 0, bottom = 0;
    page_box_origin(ctx, &left, &bottom);
    const float page_h = ctx->page_defaults.page_height;

    // The streams that hold the item: from the one open now to the last.
    const bool page_scope = doc_scope(ctx) == DOC_SCOPE_PAGE;
    if (page_scope && !ctx->in_stream) doc_begin_contents(ctx);
    const int32_t first_stream = ctx->in_stream ? ctx->content_count - 1 : ctx->content_count;

    gs_save(ctx);
    text_set_font(ctx, font, size);
    const uint32_t c = item->color;
    const float k = 1.0f / 255.0f;
    color_set(ctx, "both", "rgb", static_cast<float>(c & 0xFF) * k, static_cast<float>((c >> 8) & 0xFF) * k,
              static_cast<float>((c >> 16) & 0xFF) * k, 0);
    if (item->outline) text_set_render_mode(ctx, 1);

    float pcx, pcy;
    if (angle != 0) {
        pcx = left + dx + static_cast<float>(cx);
        pcy = bottom + dy + page_h - static_cast<float>(cy);
    } else {
        // The block's own rectangle: its top-left corner where the placement
        // put it.
        pcx = left + dx + static_cast<float>(px) + static_cast<float>(w) / 2;
        pcy = bottom + dy + page_h - static_cast<float>(py) - static_cast<float>(h) / 2;
    }
    layout_place_lines(ctx, item, pcx, pcy, static_cast<float>(w), static_cast<float>(h), angle);

    for (const std::string& line : lines.lines) {
        if (!line.empty()) text_show_len(ctx, line.data(), static_cast<int32_t>(line.size()));
        text_continue_line(ctx, "");
    }

    if (item->outline) text_set_render_mode(ctx, 0);
    gs_restore(ctx);

    if (page_scope && ctx->in_stream) {
        doc_end_contents(ctx);
        for (int32_t s = first_stream < 0 ? 0 : first_stream; s < ctx->content_count; ++s)
            ctx->content_flags[s] = item->place_before ? 1 : 0;
        doc_begin_contents(ctx);
    }
    return 1;
}
