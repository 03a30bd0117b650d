// reader_attr: the page walk's reading of an inheritable attribute (see
// reader_attr.h).
#include "engine/reader/reader_attr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/lex.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader_text.h"

namespace reader_text {

namespace {

// The object a value names: its body's first byte in *obj (owned by the
// caller), or null with `absent` set when the reference reads as null (a
// number the table does not list, or the object null).
const char* referenced_body(DocContext* ctx, const char* v, char** obj, bool* absent, bool* lost) {
    *obj = nullptr;
    *absent = *lost = false;
    int32_t number = 0;
    if (!read_reference(v, number)) return nullptr;
    if (!ctx->rd.chain_cut && !reader_object_listed(ctx, number)) {
        *absent = true;
        return nullptr;
    }
    *obj = fetch_text(ctx, number);
    size_t body = 0;
    if (!*obj || !lex_read_header(*obj, std::strlen(*obj), 0, nullptr, nullptr, &body)) {
        *lost = true;
        return nullptr;
    }
    const char* p = skip_ws(*obj + body);
    if (std::strncmp(p, "null", 4) == 0 && !is_regular(p[4])) {
        *absent = true;
        return nullptr;
    }
    return p;
}

bool is_null(const char* v) { return std::strncmp(v, "null", 4) == 0 && !is_regular(v[4]); }

// A number at p, or a reference to an object that is one.
bool number_or_referenced(DocContext* ctx, const char* p, double& out) {
    int32_t number = 0;
    if (read_reference(p, number)) {
        char* obj = nullptr;
        bool absent = false, lost = false;
        const char* b = referenced_body(ctx, p, &obj, &absent, &lost);
        const bool ok = b && read_real(b, out);
        doc_free(ctx, obj);
        return ok;
    }
    return read_real(p, out);
}

// A token at i made of a number's characters (digits, a sign, a point)
// that ends at a delimiter or white space; *next past it.
bool number_chars(const char* s, size_t n, size_t i, size_t* next) {
    size_t j = i;
    while (j < n && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.' || s[j] == '-' || s[j] == '+')) ++j;
    if (j == i || (j < n && is_regular(s[j]))) return false;
    *next = j;
    return true;
}

// A box read from the array's text by the lexer: kGood for an array of
// four numbers (each may be a reference to a number), kDisputed for one of
// more than four numbers (a reader that takes the nearest entry takes its
// first four), kWrong for anything else.  r.box gets the first four
// elements, any that is no number (or missing) as 0, and r.near what a
// reader that takes the nearest entry makes of a box not of its kind.
void box_reads(DocContext* ctx, const char* array, AttrRead& r, bool keep) {
    r.reads = Reads::kWrong;
    r.near = Nearest::kDefault;
    if (*array != '[') return;
    const size_t n = std::strlen(array);
    size_t i = lex_skip_white(array, n, 1);
    int count = 0;
    bool numbers = true;
    // A box holds four numbers; a long array is counted no further than needed.
    while (i < n && array[i] != ']' && count <= 8) {
        int64_t number = 0;
        size_t next = 0;
        double v = 0;
        if (lex_read_ref(array, n, i, &number, &next)) {
            if (!number_or_referenced(ctx, array + i, v)) {
                numbers = false;
                v = 0;
            }
        } else if (!keep && number_chars(array, n, i, &next)) {
            // Judged only: a token of a number's characters (the first
            // four read for their values).
            if (count < 4 && !lex_read_real(array, n, i, &v, nullptr)) v = 0;
        } else if (keep ? !lex_read_real(array, n, i, &v, &next) : true) {
            numbers = false;
            v = 0;
            next = lex_skip_value(array, n, i);
        }
        if (count < 4) r.box[count] = std::isfinite(v) ? v : 0;
        i = lex_skip_white(array, n, next > i ? next : i + 1);
        ++count;
    }
    if (numbers && count >= 4)
        r.reads = count == 4 && i < n && array[i] == ']' ? Reads::kGood : Reads::kDisputed;
    if (r.reads == Reads::kGood) {
        r.near = Nearest::kSame;
        return;
    }
    const double x1 = std::min(r.box[0], r.box[2]), x2 = std::max(r.box[0], r.box[2]);
    const double y1 = std::min(r.box[1], r.box[3]), y2 = std::max(r.box[1], r.box[3]);
    if (x1 < x2 && y1 < y2) r.near = Nearest::kBox;
}

// An integer token at p (an optional sign and digits).
bool is_integer(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    if (!is_digit(*q)) return false;
    while (is_digit(*q)) ++q;
    return !is_regular(*q);
}

bool is_number(const char* p) {
    double v = 0;
    const char* q = p;
    return read_real(q, v) && !is_regular(*q);
}

}  // namespace

AttrRead read_attribute(DocContext* ctx, Attr attr, const char* v, bool whole, bool keep) {
    AttrRead r;
    if (is_null(v)) {
        r.reads = Reads::kAbsent;
        return r;
    }
    char* obj = nullptr;
    const char* p = v;
    int32_t number = 0;
    if (read_reference(v, number)) {
        bool absent = false, lost = false;
        p = referenced_body(ctx, v, &obj, &absent, &lost);
        if (!p) {
            // Every reader takes resources through a reference to null for
            // none; a box or /Rotate so given some take for a value of the
            // wrong kind, and inherit nothing.
            r.reads = lost ? Reads::kLost : attr == Attr::kResources ? Reads::kAbsent : Reads::kWrong;
            r.near = Nearest::kDefault;
            doc_free(ctx, obj);
            return r;
        }
    }
    switch (attr) {
    case Attr::kResources:
        if (p[0] == '<' && p[1] == '<') {
            const size_t n = std::strlen(p);
            size_t end = 0;
            if (obj && whole && !lex_closes_in_kind(p, n, 0, &end)) {
                r.reads = Reads::kLost;
                break;
            }
            if (!obj || !whole) end = static_cast<size_t>(skip_value(p) - p);
            const size_t k = lex_skip_white(p, n, end);
            // A stream's dictionary is no resources (its data follows it).
            if (obj && lex_keyword_at(p, n, k, "stream")) break;
            if (obj && whole && k < n && !lex_keyword_at(p, n, k, "endobj")) {
                r.reads = Reads::kLost;
                break;
            }
            r.reads = Reads::kGood;
            r.text = dup_bytes(ctx, p, end, kSpare);
        }
        break;
    case Attr::kBox:
        box_reads(ctx, p, r, keep);
        if (r.reads == Reads::kGood && keep) r.text = dup_bytes(ctx, p, static_cast<size_t>(skip_value(p) - p), kSpare);
        break;
    case Attr::kRotate:
        // A rotation is a multiple of 90 degrees; readers differ on any
        // other number (some round it, some keep or skip it).
        r.near = Nearest::kDefault;
        if (is_integer(p)) {
            const char* e = p + 1;
            while (is_regular(*e)) ++e;
            double degrees = 0;
            const char* q = p;
            read_real(q, degrees);
            const double turn = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0;
            r.degrees = static_cast<int64_t>(turn < 0 ? turn + 360 : turn);
            r.reads = std::fmod(degrees, 90.0) == 0 ? Reads::kGood : Reads::kDisputed;
            r.near = Nearest::kSame;
            r.taken_disputed = r.reads == Reads::kDisputed;
            if (r.reads == Reads::kGood && keep) r.text = dup_bytes(ctx, p, static_cast<size_t>(e - p), kSpare);
        } else if (is_number(p)) {
            // A real: readers that pass over what is no integer take it as
            // well, each rounding it its own way.
            r.reads = Reads::kDisputed;
            r.near = Nearest::kSame;
            r.taken_disputed = true;
        }
        break;
    }
    doc_free(ctx, obj);
    if (r.reads == Reads::kGood && !r.text && (keep || attr == Attr::kResources)) r.reads = Reads::kLost;
    return r;
}

void reading_step(AttrReading& g, const AttrRead& r, const char* text) {
    switch (r.reads) {
    case Reads::kAbsent:
    case Reads::kLost:
        return;
    case Reads::kGood:
        g.text = text;
        std::memcpy(g.box, r.box, sizeof g.box);
        g.degrees = r.degrees;
        g.disputed = false;
        g.near = Nearest::kSame;
        return;
    case Reads::kWrong:
    case Reads::kDisputed:
        if (r.taken_disputed) {
            // Every reader takes it, each rounding it its own way.
            g.text = nullptr;
            g.disputed = true;
            g.near = Nearest::kSame;
            return;
        }
        g.near = r.near;
        std::memcpy(g.near_box, r.box, sizeof g.near_box);
        return;
    }
}

namespace {

struct Rect {
    double x1, y1, x2, y2;
    bool operator==(const Rect&) const = default;
};

Rect normalised(const double b[4]) {
    return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

// A crop box clipped to the media box; one outside it leaves the media box.
Rect clipped(const Rect& c, const Rect& m) {
    const Rect r{std::max(c.x1, m.x1), std::max(c.y1, m.y1), std::min(c.x2, m.x2), std::min(c.y2, m.y2)};
    return r.x1 < r.x2 && r.y1 < r.y2 ? r : m;
}

}  // namespace

bool readings_agree(const AttrReading& media, const AttrReading& crop, const AttrReading& rotate) {
    static constexpr double kLetter[4] = {0, 0, 612, 792};
    const Rect m = normalised(media.text ? media.box : kLetter);
    if (media.near != Nearest::kSame && !(normalised(media.near == Nearest::kBox ? media.near_box : kLetter) == m))
        return false;
    if (crop.near != Nearest::kSame) {
        const Rect a = crop.text ? clipped(normalised(crop.box), m) : m;
        const Rect b = crop.near == Nearest::kBox ? clipped(normalised(crop.near_box), m) : m;
        if (!(a == b)) return false;
    }
    if (rotate.disputed) return false;
    if (rotate.near != Nearest::kSame && (rotate.text ? rotate.degrees : 0) != 0) return false;
    return true;
}

}  // namespace reader_text
