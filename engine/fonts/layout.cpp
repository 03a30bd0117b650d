// layout: text laid out in a box, broken at blanks and line ends, aligned
// left, right, centred or justified.
#include "engine/fonts/layout.h"

#include <cmath>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"

namespace {

int parse_mode(DocContext* ctx, const char* mode) {
    if (!mode || !*mode) return LAYOUT_LEFT;
    if (!std::strcmp(mode, "left")) return LAYOUT_LEFT;
    if (!std::strcmp(mode, "right")) return LAYOUT_RIGHT;
    if (!std::strcmp(mode, "center")) return LAYOUT_CENTER;
    if (!std::strcmp(mode, "justify")) return LAYOUT_JUSTIFY;
    if (!std::strcmp(mode, "fulljustify")) return LAYOUT_FULLJUSTIFY;
    doc_raise_error(ctx, DOC_ERR_VALUE, "layout_show_in_box: mode");
    return LAYOUT_LEFT;
}

// Width of a line as layout_line_width measures it, with the word spacing
// held at 0 while measuring; the text state is left as it was.
float measure_plain(DocContext* ctx, TextState* ts, const char* bytes, size_t length) {
    const float ws = ts->word_spacing;
    ts->word_spacing = 0;
    float w = layout_line_width(ctx, bytes, length);
    ts->word_spacing = ws;
    return w;
}

// The running state of one box layout.
struct BoxRun {
    DocContext* ctx;
    const char* text;
    size_t n;
    int mode;
    bool blind;
    float line_x;
    float bottom;
    float box_width;
    float baseline;
    float leading;
    float word_spacing_scale;  // horizontal scaling x text matrix a
    bool any_placed = false;
    size_t placed_end = 0;     // where the last placed line ended

    // Moves the baseline down for the next line: false when it leaves the box.
    bool next_baseline() {
        baseline -= leading;
        return baseline >= bottom;
    }

    // Places length bytes from start as one line.  cut: the line was cut at
    // a blank (not ended by a line end or the end of the text).
    void place(size_t start, size_t length, bool cut, float plain_width) {
        any_placed = true;
        if (blind) return;
        float ws = 0;
        if (mode == LAYOUT_JUSTIFY || mode == LAYOUT_FULLJUSTIFY) {
            if (cut || mode == LAYOUT_FULLJUSTIFY) {
                int blanks = 0;
                for (size_t k = 0; k < length; ++k)
                    if (text[start + k] == ' ') ++blanks;
                const float div = static_cast<float>(blanks) * word_spacing_scale;
                // No stretch when nothing can take it: no blank, a scaling
                // or matrix that makes every width 0.
                if (blanks > 0 && div != 0 && std::isfinite(div)) {
                    const float v = (box_width - plain_width) / div;
                    if (std::isfinite(v)) ws = v;
                }
            }
        }
        text_set_word_spacing(ctx, ws);
        if (length > 0) {
            std::string line(text + start, length);
            layout_show_line_aligned(ctx, line.c_str(), length, line_x, baseline, mode);
        }
    }
};

}  // namespace

float layout_line_width(DocContext* ctx, const char* text, size_t length) {
    if (!doc_valid(ctx) || !text) return 0;
    if (length == 0) length = std::strlen(text);
    if (length == 0 || length > static_cast<size_t>(INT32_MAX)) return 0;
    TextState* ts = text_state(ctx);
    if (!ts || ts->font < 0) return 0;
    float w = text_measure(ctx, text, static_cast<int32_t>(length), ts->font, ts->font_size);
    w -= ts->char_spacing * ts->text_matrix[0] * ts->horiz_scaling;
    return std::isfinite(w) ? w : 0;
}

void layout_show_line_aligned(DocContext* ctx, const char* text, size_t length, float x, float y, int mode) {
    if (!doc_valid(ctx) || !text) return;
    if (length == 0) length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX)) return;
    if (mode == LAYOUT_RIGHT || mode == LAYOUT_CENTER) {
        float w = layout_line_width(ctx, text, length);
        x -= mode == LAYOUT_RIGHT ? w : w / 2;
    }
    text_show_at_len(ctx, text, static_cast<int32_t>(length), x, y);
}

int layout_show_in_box(DocContext* ctx, const char* text, float x, float y, float width, float height,
                       const char* mode_text, const char* feature) {
    if (!doc_valid(ctx)) return 0;
    if (!text || !*text) return 0;
    doc_check_scope(ctx, DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE, "layout_show_in_box");
    const size_t n = std::strlen(text);
    const int whole = n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
    const int mode = parse_mode(ctx, mode_text);
    bool blind = false;
    if (feature && *feature) {
        if (!std::strcmp(feature, "blind"))
            blind = true;
        else
            doc_raise_error(ctx, DOC_ERR_VALUE, "layout_show_in_box: feature");
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "layout_show_in_box: box");
        return whole;
    }
    TextState* ts = text_state(ctx);
    if (!ts) return whole;

    if (width == 0 && height == 0) {
        if (!blind) layout_show_line_aligned(ctx, text, n, x, y, mode);
        return 0;
    }
    if (width == 0 || height == 0) doc_raise_error(ctx, DOC_ERR_VALUE, "layout_show_in_box: box");
    {
        FontRecord* f = ts->font >= 0 ? font_record(ctx, ts->font) : nullptr;
        if (!f || f->encoding == FONT_ENC_CJK || f->encoding == 2)
            doc_raise_error(ctx, DOC_ERR_VALUE, "layout_show_in_box: font");
    }

    BoxRun run{ctx, text, n, mode, blind, x, y, width, y + height, ts->leading,
               ts->horiz_scaling * ts->text_matrix[0]};
    if (mode == LAYOUT_RIGHT) run.line_x = x + width;
    if (mode == LAYOUT_CENTER) run.line_x = x + width / 2;
    const float caller_ws = ts->word_spacing;

    // A leading of 0 or less would keep every line on the first baseline
    // (and can cut the same blank again and again): nothing is placed.
    if (run.leading > 0 && std::isfinite(run.leading)) {
        size_t line_start = 0;
        size_t i = 0;
        long last_blank = -1;  // offset in the line of its last blank, -1 none
        bool stop = false;
        // The line so far is measured in pieces: measured holds the width of
        // the bytes before measured_to, with the character spacing of each.
        double measured = 0;
        size_t measured_to = 0;
        auto line_width = [&](size_t end) -> float {
            // Width of text[line_start, end) without the spacing after its
            // last byte (as layout_line_width gives it).
            if (end <= line_start) return 0;
            if (measured_to < line_start || measured_to > end) {
                measured = 0;
                measured_to = line_start;
            }
            if (end > measured_to) {
                measured += measure_plain(ctx, ts, text + measured_to, end - measured_to) +
                            ts->char_spacing * ts->text_matrix[0] * ts->horiz_scaling;
                measured_to = end;
            }
            double w = measured - ts->char_spacing * ts->text_matrix[0] * ts->horiz_scaling;
            return std::isfinite(w) ? static_cast<float>(w) : 0;
        };
        auto restart = [&](size_t at) {
            line_start = at;
            i = at;
            last_blank = -1;
            measured = 0;
            measured_to = at;
        };
        // Cuts the line at its last blank: false when it has none (a word
        // wider than the box ends the layout).
        auto cut_at_blank = [&]() -> bool {
            if (last_blank < 0) return false;
            const size_t blank = line_start + static_cast<size_t>(last_blank);
            run.place(line_start, blank - line_start, true, line_width(blank));
            run.placed_end = blank;
            restart(blank + 1);
            return true;
        };
        while (!stop) {
            if (i >= n) {
                if (i == line_start) break;
                // The end of the text ends the last line like a line end.
                if (!run.next_baseline()) break;
                if (line_width(i) > width) {
                    if (!cut_at_blank()) break;
                    continue;
                }
                run.place(line_start, i - line_start, false, line_width(i));
                run.placed_end = n;
                break;
            }
            const char c = text[i];
            if (c == ' ') {
                if (line_width(i) > width) {
                    if (!run.next_baseline() || !cut_at_blank()) stop = true;
                    continue;
                }
                last_blank = static_cast<long>(i - line_start);
                ++i;
            } else if (c == '\r' || c == '\n') {
                const size_t end_len = (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
                if (!run.next_baseline()) break;
                if (line_width(i) > width) {
                    if (!cut_at_blank()) stop = true;
                    continue;
                }
                run.place(line_start, i - line_start, false, line_width(i));
                run.placed_end = i;
                restart(i + end_len);
            } else {
                ++i;
            }
        }
    }

    if (!blind) text_set_word_spacing(ctx, caller_ws);

    if (!run.any_placed) return whole;
    size_t pos = run.placed_end;
    while (pos < n && text[pos] == ' ') ++pos;
    // A line end that closes the text counts as placed (CR LF as one).
    if (pos + 1 == n && (text[pos] == '\r' || text[pos] == '\n')) pos = n;
    if (pos + 2 == n && text[pos] == '\r' && text[pos + 1] == '\n') pos = n;
    const size_t rest = n - pos;
    return rest > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(rest);
}
