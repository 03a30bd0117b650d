// stamp_text: text stamps, the page-building text operations and the text
// measurers.  The line breaking is shared by text stamps and text boxes; the
// two differ in a few rules (see BreakRules).
#include "engine/stamp/stamp_text.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/content/color.h"
#include "engine/content/content.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_macros.h"

namespace {

// Longest text the operations take: every piece must fit the text module's
// 32-bit lengths.
constexpr size_t kMaxText = 0x3FFFFFFF;
constexpr int32_t kBegunByText = 2;

// Page space sizes are whole points; products of sizes and line counts are
// kept inside 32 bits.
int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// A size in points as whole points, truncated and kept inside 32 bits (0 for
// a value that is not a number).
int32_t whole_points(float v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// Height of a block of `lines` lines in `size`: the size for one line,
// (size + 4) per line for more.
int32_t block_height(int32_t size, int32_t lines) {
    return lines == 1 ? size : clamp32((int64_t(size) + 4) * lines);
}

// Widths of one font at one size, with the current level's spacing,
// scaling and matrix.  Running sums of the per-byte widths decide where a
// line is cut; near a limit the line is measured whole, so that a cut falls
// exactly where measuring the whole line says (the sums may differ from it
// in the last bits).  A font index below 0 measures everything as 0.
// A byte's width is measured when it is first asked for (a stamp drawn on
// every page of a long file uses a dozen bytes of the 256); the text state
// does not change while a measurer is in use.
class Measurer {
public:
    Measurer(DocContext* ctx, int32_t font, float size) : ctx_(ctx), font_(font), size_(size) {}
    double byte(unsigned char c) const {
        if (!known_[c]) {
            const char b = char(c);
            byte_[c] = font_ >= 0 ? text_string_width_len(ctx_, &b, 1, font_, size_) : 0.0f;
            known_[c] = true;
        }
        return byte_[c];
    }
    // Whole-point width of n bytes (n below 2^30).
    int32_t width(const char* bytes, size_t n) const {
        if (n == 0 || font_ < 0) return 0;
        const float w = text_string_width_len(ctx_, bytes, int32_t(n), font_, size_);
        return whole_points(w);
    }
    // True when the line of n bytes, whose running width is `running`, is
    // wider than limit whole points.
    bool exceeds(double running, int32_t limit, const char* bytes, size_t n) const {
        const double threshold = double(limit) + 1.0;
        const double eps = 0.01 + std::fabs(running) * 1e-5;
        if (running < threshold - eps) return false;
        if (running >= threshold + eps) return true;
        return width(bytes, n) > limit;
    }

private:
    DocContext* ctx_;
    int32_t font_;
    float size_;
    mutable float byte_[256];
    mutable bool known_[256] = {};
};

struct Line {
    char* text;        // NUL-terminated, from the document's allocator
    int32_t width;     // whole points, as broken (padding is not measured)
};

// The lines of one drawing, freed with the list.
class LineList {
public:
    explicit LineList(DocContext* ctx) : ctx_(ctx) {}
    ~LineList() {
        for (int32_t i = 0; i < count_; ++i) doc_free(ctx_, lines_[i].text);
        doc_free(ctx_, lines_);
    }
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;

    bool add(const char* bytes, size_t n, int32_t width) {
        if (count_ == capacity_) {
            const int32_t grown = capacity_ ? capacity_ * 2 : 16;
            void* block = doc_realloc(ctx_, lines_, size_t(grown) * sizeof(Line));
            if (!block) return false;
            lines_ = static_cast<Line*>(block);
            capacity_ = grown;
        }
        char* copy = static_cast<char*>(doc_malloc(ctx_, n + 1));
        if (!copy) return false;
        if (n) std::memcpy(copy, bytes, n);
        copy[n] = '\0';
        lines_[count_++] = Line{copy, width};
        if (width > widest_) widest_ = width;
        return true;
    }
    // Puts `blanks` blanks in front of line i.
    bool prepend_blanks(int32_t i, int32_t blanks) {
        if (blanks <= 0) return true;
        const size_t n = std::strlen(lines_[i].text);
        char* grown = static_cast<char*>(doc_malloc(ctx_, n + size_t(blanks) + 1));
        if (!grown) return false;
        std::memset(grown, ' ', size_t(blanks));
        std::memcpy(grown + blanks, lines_[i].text, n + 1);
        doc_free(ctx_, lines_[i].text);
        lines_[i].text = grown;
        return true;
    }
    int32_t count() const { return count_; }
    int32_t widest() const { return widest_; }
    const Line& operator[](int32_t i) const { return lines_[i]; }

private:
    DocContext* ctx_;
    Line* lines_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t widest_ = 0;
};

// How a text is broken into lines.
struct BreakRules {
    // Lines end where they would become wider than this (0: no limit).
    int32_t box_width = 0;
    // At most this many lines (below 0: no limit besides
    // STAMP_TEXT_MAX_LINES); tested after every line except one ended by the
    // page-width cut.  0 still gives the first line.
    int32_t max_lines = -1;
    bool wrap = false;
    // Text boxes: the blanks after a cut are skipped.  Text stamps: after a
    // cut at the box width the next line starts at the cut, a blank there
    // included.
    bool skip_blanks_at_cut = false;
    // Text stamps: lines also end where they would become wider than this
    // (the job page width less 2 points), cut as with word wrap, the blanks
    // at the start of the next line skipped (0: no such cut).
    int32_t page_limit = 0;
};

enum class Cut { none, box, page };

// Breaks n bytes into lines.  false when memory runs out.
bool break_lines(const char* t, size_t n, const Measurer& m, const BreakRules& r, LineList& out) {
    size_t pos = 0;   // start of the current line
    size_t i = 0;     // byte being read
    double running = 0;
    auto add = [&](size_t from, size_t to) { return out.add(t + from, to - from, m.width(t + from, to - from)); };
    auto full = [&](bool test_box_limit) {
        if (out.count() >= STAMP_TEXT_MAX_LINES) return true;
        return test_box_limit && r.max_lines >= 0 && out.count() >= r.max_lines;
    };
    while (true) {
        if (i >= n) {
            if (i > pos && !add(pos, i)) return false;
            return true;
        }
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '\n') {
            if (!add(pos, i)) return false;
            pos = i = i + 1;
            running = 0;
            if (full(true)) return true;
            continue;
        }
        running += m.byte(c);
        Cut cut = Cut::none;
        if (r.box_width > 0 && m.exceeds(running, r.box_width, t + pos, i + 1 - pos)) cut = Cut::box;
        else if (r.page_limit > 0 && m.exceeds(running, r.page_limit, t + pos, i + 1 - pos)) cut = Cut::page;
        if (cut == Cut::none) {
            ++i;
            continue;
        }
        // The line ends before byte i.
        size_t end = i;
        size_t next = i;
        if (cut == Cut::box && !r.wrap) {
            // A byte wider than the box on its own stays on its line, so
            // that the breaking moves on.
            if (end == pos) end = next = i + 1;
        } else {
            // The last blank of the line, the byte that overflows included
            // (a blank that overflows is where the line ends); a blank that
            // starts the line (left there by an earlier cut) is no place to
            // cut again.
            size_t blank = 0;
            bool found = false;
            for (size_t j = i + 1; j > pos + 1;) {
                if (t[--j] == ' ') {
                    blank = j;
                    found = true;
                    break;
                }
            }
            if (found) {
                end = next = blank;
                if (cut == Cut::page || r.skip_blanks_at_cut) ++next;
            } else {
                // The part that fits stays; the rest of the word is dropped.
                while (next < n && t[next] != ' ' && t[next] != '\n') ++next;
                // A line feed right after the dropped part ends this line: it
                // must not start an empty one.
                if (next < n && t[next] == '\n') ++next;
            }
        }
        if (cut == Cut::page || r.skip_blanks_at_cut)
            while (next < n && t[next] == ' ') ++next;
        if (next <= pos) next = pos + 1;
        if (!add(pos, end)) return false;
        pos = i = next;
        running = 0;
        if (full(cut == Cut::box)) return true;
    }
}

// The number of blanks whose width stays below gap, counted one at a time
// (at most STAMP_TEXT_MAX_PAD).
int32_t blanks_below(const Measurer& m, int32_t gap) {
    static const std::string blanks(size_t(STAMP_TEXT_MAX_PAD), ' ');
    auto fits = [&](int32_t k) { return m.width(blanks.data(), size_t(k)) < gap; };
    if (!fits(1)) return 0;
    // Blanks of no width, or of negative width, never reach the gap.
    if (m.byte(' ') <= 0) return STAMP_TEXT_MAX_PAD;
    int32_t lo = 1, hi = STAMP_TEXT_MAX_PAD;   // fits(lo); the answer lies in lo..hi
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// Leading blanks for centred or right-aligned lines narrower than the box.
bool pad_lines(LineList& lines, const Measurer& m, int32_t box_width, uint32_t flags) {
    if (!(flags & (STAMP_TEXT_CENTRE | STAMP_TEXT_RIGHT))) return true;
    const bool centre = (flags & STAMP_TEXT_CENTRE) != 0;
    for (int32_t i = 0; i < lines.count(); ++i) {
        if (lines[i].width >= box_width) continue;
        int32_t gap = clamp32(int64_t(box_width) - lines[i].width);
        if (centre) gap /= 2;
        if (!lines.prepend_blanks(i, blanks_below(m, gap))) return false;
    }
    return true;
}

void set_colorref(DocContext* ctx, uint32_t color) {
    float r, g, b;
    stamp_colorref_rgb(color, &r, &g, &b);
    color_set(ctx, "both", "rgb", r, g, b, 0);
}

// Each line shown, then the next line started one leading lower.
void show_lines(DocContext* ctx, const LineList& lines) {
    for (int32_t i = 0; i < lines.count(); ++i) {
        text_show(ctx, lines[i].text);
        text_continue_line(ctx, "");
    }
}

bool text_ok(const char* text) { return text && std::strlen(text) <= kMaxText; }

// The page the job builds: the open page, or a new page of the job page
// size that stays open for further drawing, with the text position at the
// margins.  false when no page can be begun.
bool job_page(DocContext* ctx) {
    if (doc_scope(ctx) == DOC_SCOPE_PAGE && ctx->in_stream) return true;
    PageDefaults& j = ctx->page_defaults;
    if (!doc_begin_page(ctx, j.page_width, j.page_height)) return false;
    j.page_open = 1;
    j.page_begun_by = kBegunByText;
    text_set_position(ctx, float(j.page_box_left + j.margin_left),
                      float(j.page_box_bottom) + j.page_height - float(j.margin_top) - j.font_size);
    return true;
}

// The job's text font in the job's encoding (-1 when it cannot be loaded).
int32_t job_font(DocContext* ctx) {
    const PageDefaults& j = ctx->page_defaults;
    return font_find_or_load(ctx, j.font_name, j.encoding, 0);
}

// Page space of the page-building operations: y down from the top edge.
float job_page_x(const DocContext* ctx, float x) { return float(ctx->page_defaults.page_box_left) + x; }
float job_page_y(const DocContext* ctx, float y) {
    return float(ctx->page_defaults.page_box_bottom) + ctx->page_defaults.page_height - y;
}

// (-1, -1) goes on at the current text position; otherwise both must be 0
// or more.
bool position_ok(int32_t x, int32_t y) { return (x == -1 && y == -1) || (x >= 0 && y >= 0); }

int draw_box(int handle, int32_t x, int32_t y, int32_t* width, int32_t* height, const char* text, uint32_t color,
             uint32_t background, uint32_t flags, bool link, int32_t link_kind, const char* link_target,
             int32_t link_page) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx) || !text_ok(text) || !width || !height || !position_ok(x, y)) return 0;
    if (*width <= 0 || *height <= 0) return 0;
    if (link && (ctx->mode == JOB_MODE_SOURCE || ctx->mode == JOB_MODE_MERGE_OUTPUT)) return 0;
    const PageDefaults& j = ctx->page_defaults;
    const int32_t isize = whole_points(j.font_size);
    if (isize <= 0) return 0;
    const float size = j.font_size;
    const bool measure = (flags & STAMP_TEXT_MEASURE) != 0;
    const bool grow = (flags & STAMP_TEXT_GROW) != 0;
    const bool wrap = (flags & STAMP_TEXT_WRAP) != 0;

    if (!measure && !job_page(ctx)) return 0;
    const int32_t font = job_font(ctx);
    // Measuring writes nothing: the font is only selected for drawing.
    if (!measure && font >= 0) text_set_font(ctx, font, size);

    int32_t w = *width;
    int32_t h = *height;
    if (link && measure) {
        *width = 0;
        *height = 0;
        w = h = 0;
    }
    if (x == 0) x = 1;
    if (y == 0) y = 1;
    if (!measure && h / isize < 1) h = isize;

    const Measurer m(ctx, font, size);
    BreakRules rules;
    rules.box_width = ((measure || grow) && !wrap) ? 0 : w;
    rules.max_lines = (!measure && !grow) ? h / isize : -1;
    rules.wrap = wrap;
    rules.skip_blanks_at_cut = true;
    LineList lines(ctx);
    if (!break_lines(text, std::strlen(text), m, rules, lines)) return 0;

    if (measure || grow) {
        if (lines.widest() > w && !wrap) w = lines.widest();
        if (lines.count() > h / isize) h = block_height(isize, lines.count());
    }
    if (measure) {
        *width = w;
        *height = h;
        return 1;
    }
    // Aligned to the box as drawn (after growing).
    if (!pad_lines(lines, m, w, flags)) return 0;

    if (background != STAMP_NO_BACKGROUND)
        stamp_draw_rect(handle, x, y, clamp32(int64_t(x) + w), clamp32(int64_t(y) + h), 1, background, 1,
                        background);
    if (font >= 0) text_set_font(ctx, font, size);
    if (x > 0 && y > 0) text_set_position(ctx, job_page_x(ctx, float(x)), job_page_y(ctx, float(y)) - size + 2);
    set_colorref(ctx, color);
    if (font >= 0) show_lines(ctx, lines);
    if (link && link_kind != STAMP_LINK_NONE) {
        const float rect[4] = {job_page_x(ctx, float(x)), job_page_y(ctx, float(y)) - float(h) + 2,
                               job_page_x(ctx, float(x)) + float(w), job_page_y(ctx, float(y)) + 2};
        stamp_add_link(ctx, rect, link_kind, link_target, link_page);
    }
    return 1;
}

// Lines split at line feeds only: their count and the widest whole-point
// width.  false when the font cannot be loaded or the arguments are refused.
bool measure_lines(DocContext* ctx, const char* text, const char* font_name, int32_t font_size, int32_t* widest,
                   int32_t* count) {
    *widest = *count = 0;
    if (!doc_valid(ctx) || !text || !*text || !font_name || !*font_name || font_size <= 0) return false;
    if (std::strlen(text) > kMaxText) return false;
    const int32_t font = font_find_or_load(ctx, font_name, ctx->page_defaults.encoding, 0);
    if (font < 0) return false;
    const Measurer m(ctx, font, float(font_size));
    const char* p = text;
    while (*p && *count < STAMP_TEXT_MAX_LINES) {
        const char* lf = std::strchr(p, '\n');
        const size_t n = lf ? size_t(lf - p) : std::strlen(p);
        const int32_t w = m.width(p, n);
        if (w > *widest) *widest = w;
        ++*count;
        if (!lf) break;
        p = lf + 1;
    }
    return true;
}

}  // namespace

// ---- text stamps ------------------------------------------------------------

int stamp_add_text(int handle, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                   uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                   int32_t layer, int32_t outline, const char* font_name, int32_t font_size, int32_t link_kind,
                   const char* link_target, int32_t link_page) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx) || !text_ok(text) || !font_name || !*font_name) return 0;
    if (std::strlen(font_name) >= size_t(STAMP_FONT_NAME_SIZE)) return 0;
    if (font_size <= 0 || width < 0 || height < 0) return 0;
    if (rotation < 0) rotation += 360;
    return stamp_add_text_entry(ctx, x, y, width, height, text, color, text_flags, offset_x, offset_y, rotation,
                                layer, outline, font_name, font_size, link_kind, link_target, link_page);
}

int stamp_render_text(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                      uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                      int32_t layer, int32_t outline, const char* font_name, int32_t font_size,
                      int32_t link_kind, const char* link_target, int32_t link_page) {
    if (!doc_valid(ctx) || !text || !font_name || font_size <= 0) return 0;
    if (!(doc_scope(ctx) == DOC_SCOPE_PAGE && ctx->in_stream)) return 0;
    std::string expanded;
    try {
        stamp_expand_macros(ctx, text, expanded);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (expanded.size() > kMaxText) return 0;
    if (x == 0) x = 1;
    if (y == 0) y = 1;

    const float size = float(font_size);
    const int32_t font = font_find_or_load(ctx, font_name, ctx->page_defaults.encoding, 0);
    if (font >= 0) text_set_font(ctx, font, size);

    const Measurer m(ctx, font, size);
    BreakRules rules;
    rules.box_width = width > 0 ? width : 0;
    rules.max_lines = height > 0 ? height / font_size : -1;
    rules.wrap = (text_flags & STAMP_TEXT_WRAP) != 0;
    rules.page_limit = clamp32(int64_t(whole_points(ctx->page_defaults.page_width)) - 2);
    if (rules.page_limit < 1) rules.page_limit = 0;
    LineList lines(ctx);
    if (!break_lines(expanded.data(), expanded.size(), m, rules, lines)) return 0;
    const int32_t w = width > 0 ? width : lines.widest();
    const int32_t h = height > 0 ? height : clamp32((int64_t(font_size) + 2) * lines.count());
    if (!pad_lines(lines, m, w, text_flags)) return 0;

    StampPlacement p;
    if (!stamp_place(ctx, &p, x, y, w, h, rotation, offset_x, offset_y, true)) return 0;
    if (!stamp_begin_drawing(ctx, &p)) return 0;
    if (font >= 0) text_set_font(ctx, font, size);
    set_colorref(ctx, color);
    if (outline) text_set_render_mode(ctx, 1);
    float rect[4];
    if (p.rotation != 0) {
        text_set_position(ctx, float(-(p.w0 / 2)), float(p.h0 / 2) - size);
        stamp_link_rect(&p, 0, 0, rect);
    } else {
        const float px = stamp_page_x(&p, float(p.x));
        const float py = stamp_page_y(&p, float(p.y)) - size + 2;
        text_set_position(ctx, px, py);
        stamp_link_rect(&p, px, py + size - float(h), rect);
    }
    if (link_kind != STAMP_LINK_NONE) stamp_add_link(ctx, rect, link_kind, link_target, link_page);
    if (font >= 0) show_lines(ctx, lines);
    if (outline) text_set_render_mode(ctx, 0);
    stamp_finish(ctx, &p, layer);
    return 1;
}

// ---- page-building text -------------------------------------------------------

int stamp_draw_text(int handle, int32_t x, int32_t y, const char* text, uint32_t color) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx) || !text_ok(text) || !position_ok(x, y)) return 0;
    if (!job_page(ctx)) return 0;
    const float size = ctx->page_defaults.font_size;
    const int32_t font = job_font(ctx);
    if (font >= 0) text_set_font(ctx, font, size);
    if (x > 0 && y > 0) text_set_position(ctx, job_page_x(ctx, float(x)), job_page_y(ctx, float(y)) - size);
    set_colorref(ctx, color);
    if (font < 0) return 1;
    for (const char* p = text; *p;) {
        const char* lf = std::strchr(p, '\n');
        const size_t n = lf ? size_t(lf - p) : std::strlen(p);
        if (n) text_show_len(ctx, p, int32_t(n));
        if (!lf) break;
        text_continue_line(ctx, "");
        p = lf + 1;
    }
    return 1;
}

int stamp_draw_text_box(int handle, int32_t x, int32_t y, int32_t* width, int32_t* height, const char* text,
                        uint32_t color, uint32_t background, uint32_t flags) {
    return draw_box(handle, x, y, width, height, text, color, background, flags, false, STAMP_LINK_NONE, nullptr,
                    0);
}

int stamp_draw_text_link(int handle, int32_t x, int32_t y, int32_t* width, int32_t* height, const char* text,
                         uint32_t color, uint32_t background, uint32_t flags, int32_t link_kind,
                         const char* link_target, int32_t link_page) {
    return draw_box(handle, x, y, width, height, text, color, background, flags, true, link_kind, link_target,
                    link_page);
}

// ---- measurers ----------------------------------------------------------------

int stamp_measure_text(DocContext* ctx, const char* text, const char* font_name, int32_t font_size) {
    int32_t widest, count;
    if (!measure_lines(ctx, text, font_name, font_size, &widest, &count)) return 0;
    return widest;
}

int stamp_measure_text_alias(DocContext* ctx, const char* text, const char* font_name, int32_t font_size) {
    return stamp_measure_text(ctx, text, font_name, font_size);
}

int stamp_measure_text_height(DocContext* ctx, const char* text, const char* font_name, int32_t font_size) {
    int32_t widest, count;
    if (!measure_lines(ctx, text, font_name, font_size, &widest, &count) || count == 0) return 0;
    return block_height(font_size, count);
}

int stamp_text_extent(DocContext* ctx, int code, intptr_t a, intptr_t b, const char* text) {
    if (!doc_valid(ctx) || b < 0 || b > INT32_MAX) return 0;
    const PageDefaults& j = ctx->page_defaults;
    const int32_t size = b == 0 ? whole_points(j.font_size) : int32_t(b);
    char name[STAMP_FONT_NAME_SIZE];
    if (a == 0) {
        std::memcpy(name, j.font_name, sizeof name);
        name[sizeof name - 1] = '\0';
    } else if (a < INT32_MIN || a > INT32_MAX || !job_base14_name(name, int(a))) {
        return 0;
    }
    if (code == 250) return stamp_measure_text(ctx, text, name, size);
    if (code == 251) return stamp_measure_text_height(ctx, text, name, size);
    return 0;
}

const char* stamp_param_textrendering() { return "textrendering"; }
