/*
 * Decodes a fixed header of font, alignment mode, render mode, switch bits, 13 floats and 10
 * integers, and splits the rest at zero bytes into stamp text, title, author and subject. It
 * writes one page to a per-process file: macros are expanded, text state is set from the floats,
 * and the expanded text goes through box layout, line breaking and padding, an optional text item
 * and a text stamp. After each step the text state must stay finite, and blind and visible layouts
 * must agree. Once the document is closed, the written file is scanned for tokens that spell nan
 * or inf, and then removed.
 */
#include "fuzz/macros_layout_entry.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/layout.h"
#include "engine/fonts/text.h"
#include "engine/stamp/layout_item.h"
#include "engine/stamp/stamp_macros.h"
#include "engine/stamp/stamp_text.h"

namespace {

// Texts longer than this are cut: the layout measures line by line and the
// stamp breaks at most 1,024 lines.
constexpr size_t kMaxText = 8192;

// Picked by byte 0 modulo 7; the last name is not a real font, to exercise the path where no font
// is found.
const char* const kFonts[] = {"Courier", "Helvetica", "Times-Roman", "Helvetica-BoldOblique",
                              "Symbol",  "ZapfDingbats", "NoSuchFont-Fuzz"};
// Picked by byte 1 modulo 7; index 6 passes a null mode.
const char* const kModes[] = {"left", "right", "center", "justify", "fulljustify", "diagonal", nullptr};

// A fixed clock makes date macros expand the same way on every run.
void fixed_clock(StampLocalTime* now) { *now = StampLocalTime{2024, 2, 29, 23, 59, 58}; }

// The file written: one per process, in memory-backed storage when the
// machine has it.  Named so that the file-name macros have a folder and a
// name to give.
const std::string& work_file() {
    // Built once per process. The folder is /dev/shm when writable, else TMPDIR, else /tmp, and
    // mkdtemp replaces the XXXXXX. The path is kept in a static because the captureless atexit
    // handler cannot capture dir; the handler removes the file and then the folder.
    static const std::string path = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
        std::string dir = std::string(base) + "/folio-macros-fuzz-XXXXXX";
        if (!mkdtemp(dir.data())) std::abort();
        static std::string kept;
        kept = dir;
        std::atexit([] {
            std::remove((kept + "/stamped page.pdf").c_str());
            rmdir(kept.c_str());
        });
        return dir + "/stamped page.pdf";
    }();
    return path;
}

// Gives an empty string when the file cannot be opened.
std::string read_whole(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "macros_layout: %s\n", what);
    std::abort();
}

// memcpy reads four bytes in host order without needing alignment.
float f32_at(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t i32_at(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Each of the 18 values must be finite; any NaN or infinity aborts, naming the step in where.
void check_state(DocContext* ctx, const char* where) {
    const TextState* ts = text_state(ctx);
    if (!ts) return;
    const float values[] = {ts->char_spacing,    ts->word_spacing,   ts->horiz_scaling,  ts->leading,
                            ts->font_size,       ts->rise,           ts->text_matrix[0], ts->text_matrix[1],
                            ts->text_matrix[2],  ts->text_matrix[3], ts->text_matrix[4], ts->text_matrix[5],
                            ts->line_matrix[0],  ts->line_matrix[1], ts->line_matrix[2], ts->line_matrix[3],
                            ts->line_matrix[4],  ts->line_matrix[5]};
    for (float v : values)
        if (!std::isfinite(v)) {
            std::fprintf(stderr, "macros_layout: text state not finite after %s\n", where);
            std::abort();
        }
}

// Every token of the file outside strings, names and comments; a token
// that reads "nan" or "inf" is a number written from a value that was not
// finite.
void check_written(const std::string& pdf) {
    const size_t n = pdf.size();
    size_t i = 0;
    while (i < n) {
        const char c = pdf[i];
        if (c == '(') {
            int depth = 1;
            ++i;
            while (i < n && depth > 0) {
                // A backslash skips the next byte, so escaped parentheses do not change the depth.
                if (pdf[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (pdf[i] == '(') ++depth;
                if (pdf[i] == ')') --depth;
                ++i;
            }
        } else if (c == '<' && i + 1 < n && pdf[i + 1] == '<') {
            i += 2;
        } else if (c == '<') {
            while (i < n && pdf[i] != '>') ++i;
            ++i;
        } else if (c == '%') {
            while (i < n && pdf[i] != '\n' && pdf[i] != '\r') ++i;
        } else if (c == '/') {
            ++i;
            while (i < n && !std::isspace(static_cast<unsigned char>(pdf[i])) && !std::strchr("()<>[]{}/%", pdf[i]))
                ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}", c)) {
            ++i;
        } else {
            // Any other token is lowered and searched anywhere for the two spellings, so "-INF" is
            // caught as "-inf".
            size_t s = i;
            while (i < n && !std::isspace(static_cast<unsigned char>(pdf[i])) && !std::strchr("()<>[]{}/%", pdf[i]))
                ++i;
            std::string token = pdf.substr(s, i - s);
            for (char& t : token) t = static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
            if (token.find("nan") != std::string::npos || token.find("inf") != std::string::npos) {
                std::fprintf(stderr, "macros_layout: token \"%s\" written at %zu\n", token.c_str(), s);
                std::abort();
            }
        }
    }
}

}  // namespace

int folio_fuzz_macros_layout(const uint8_t* data, size_t size) {
    if (size < FOLIO_FUZZ_MACROS_LAYOUT_HEADER) return 0;
    stamp_set_clock(fixed_clock);
    const char* font_name = kFonts[data[0] % 7];
    const char* mode = kModes[data[1] % 7];
    const int32_t render = data[2];
    const uint8_t sw = data[3];
    float f[13];
    // f takes bytes 4..55 and v takes bytes 56..95.
    for (int k = 0; k < 13; ++k) f[k] = f32_at(data + 4 + 4 * k);
    int32_t v[10];
    for (int k = 0; k < 10; ++k) v[k] = i32_at(data + 56 + 4 * k);

    // The stamp text and the information entries, split at zero bytes.
    std::string rest(reinterpret_cast<const char*>(data) + FOLIO_FUZZ_MACROS_LAYOUT_HEADER,
                     size - FOLIO_FUZZ_MACROS_LAYOUT_HEADER);
    if (rest.size() > kMaxText) rest.resize(kMaxText);
    std::string parts[4];
    {
        size_t at = 0;
        // "abc\0T\0" gives "abc", "T", "" and "". Bytes after a fourth zero are dropped, and parts
        // that are not reached stay empty.
        for (int k = 0; k < 4; ++k) {
            size_t z = rest.find('\0', at);
            parts[k] = rest.substr(at, z == std::string::npos ? std::string::npos : z - at);
            if (z == std::string::npos) break;
            at = z + 1;
        }
    }
    const char* text = parts[0].c_str();

    const std::string& path = work_file();
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return 0;
    // Compression is off, so the written numbers stay readable to check_written.
    ctx->compression = 0;
    // Information texts are plain text or UTF-16BE (FE FF first) closed by a
    // 00 00 unit: two more zero bytes close either form, of any length.
    for (int k = 1; k < 4; ++k) parts[k].append(2, '\0');
    // A size above 2 means the part had text before the two added zeros.
    if (parts[1].size() > 2) info_set(ctx, "Title", parts[1].c_str());
    if (parts[2].size() > 2) info_set(ctx, "Author", parts[2].c_str());
    if (parts[3].size() > 2) info_set(ctx, "Subject", parts[3].c_str());

    std::string expanded;
    // Macros are expanded once before any page is open and again inside the page.
    stamp_expand_macros(ctx, text, expanded);

    // From here the switch bits are 1 for the matrix, 2 for horizontal scaling, 4 for leading, 64
    // for spacing and 128 for rise. Bit 8 is wrap, 16 is outline and 32 is the text item.
    doc_begin_page(ctx, 594, 792);
    stamp_expand_macros(ctx, text, expanded);
    const float font_size = f[12];
    const int font = font_find_or_load(ctx, font_name, "host", 0);
    if (font >= 0) text_set_font(ctx, font, font_size);
    if (sw & 1) text_set_matrix(ctx, f[8], f[9], f[10], f[11], f[0], f[1]);
    if (sw & 2) text_set_horiz_scaling(ctx, f[7]);
    if (sw & 4) text_set_leading(ctx, f[4]);
    if (sw & 64) {
        text_set_char_spacing(ctx, f[5]);
        text_set_word_spacing(ctx, f[6]);
    }
    // f[5] serves as both character spacing and rise.
    if (sw & 128) text_set_rise(ctx, f[5]);
    text_set_render_mode(ctx, render);
    check_state(ctx, "the setters");

    // The box layout: blind and visible report the same count.
    const int blind = layout_show_in_box(ctx, expanded.c_str(), f[0], f[1], f[2], f[3], mode, "blind");
    check_state(ctx, "a blind layout");
    const int shown = layout_show_in_box(ctx, expanded.c_str(), f[0], f[1], f[2], f[3], mode, "");
    check_state(ctx, "a layout");
    // Both layouts must report the same number of bytes left over.
    if (blind != shown) {
        std::fprintf(stderr, "macros_layout: blind layout left %d bytes, visible %d\n", blind, shown);
        std::abort();
    }

    // Line breaking and padding of text items.
    if (font >= 0) {
        TextItemLines lines;
        // Only a result of 1 is padded; the line count must not exceed TEXT_ITEM_MAX_LINES.
        if (layout_break_lines(ctx, expanded.c_str(), font, font_size, v[2], v[3], (sw & 8) ? 1 : 0, &lines) == 1) {
            if (lines.lines.size() > static_cast<size_t>(TEXT_ITEM_MAX_LINES)) fault("more lines than allowed");
            layout_pad_lines(ctx, &lines, font, font_size, v[2], (v[8] & 1) ? TEXT_ITEM_CENTER : TEXT_ITEM_RIGHT);
        }
        check_state(ctx, "line breaking");
    }

    // A text item and a text stamp from the same numbers.
    if (sw & 32) {
        TextItem item{};
        item.font_name = const_cast<char*>(font_name);
        item.text = parts[0].data();
        item.x = v[0];
        item.y = v[1];
        item.color = static_cast<uint32_t>(v[8]);
        item.size = v[7];
        item.outline = (sw & 16) ? 1 : 0;
        item.rotation = v[4];
        item.wrap = (sw & 8) ? 1 : 0;
        item.width = v[2];
        item.height = v[3];
        // Bit 0 of v[8] centres and bit 1 right-aligns, with centre taking precedence; neither
        // gives 0.
        item.align = (v[8] & 1) ? TEXT_ITEM_CENTER : (v[8] & 2) ? TEXT_ITEM_RIGHT : 0;
        item.offset_x = v[5];
        item.offset_y = v[6];
        item.link_kind = v[9] & 7;
        item.link_target = const_cast<char*>("https://example.org/");
        item.link_page = 1;
        layout_draw_text_item(ctx, &item);
        check_state(ctx, "a text item");
    }
    // v[8] shifted right by 8 and v[8] itself both go in as colour values, with the same position,
    // size, rotation and link choice as the item.
    stamp_render_text(ctx, v[0], v[1], v[2], v[3], text, static_cast<uint32_t>(v[8]) >> 8,
                      static_cast<uint32_t>(v[8]), v[5], v[6], v[4], 0, (sw & 16) ? 1 : 0, font_name, v[7],
                      v[9] & 7, "https://example.org/", 1);
    check_state(ctx, "a text stamp");
    doc_end_page(ctx);
    doc_close(ctx);
    doc_delete(ctx);
    // The file is read back only after doc_delete, then scanned and removed; the folder goes at
    // exit.
    check_written(read_whole(path));
    std::remove(path.c_str());
    return 0;
}
