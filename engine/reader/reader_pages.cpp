// reader_pages: the reader's page tree: walked depth first with an explicit
// stack, every page kept with the attributes it inherits written into its
// text (/Resources, /MediaBox, /CropBox, /Rotate), the resource-name counters,
// and the stream measure of sources read through a window.  A node named
// from several places (a page or a whole subtree in two /Kids arrays, or
// twice in one) is walked each time it is named, as viewers show it, with
// the attributes of the path it is reached by; a node that is its own
// ancestor ends there.
#include <unordered_map>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "engine/reader/reader_attr.h"
#include "engine/reader/reader_text.h"
#include "engine/reader/scan.h"

using namespace reader_text;

namespace {

constexpr int32_t kStreamProbeBytes = 131072;  // window of reader_stream_length

// ---- page tree -------------------------------------------------------------------------

// Attributes a page takes from its ancestors: the resources, and the
// boxes and rotation by both readings (AttrReading: the nearest value of
// its kind, whose text a page without one gets written in, and what a
// reader that takes the nearest entry takes where it is of the wrong kind).
struct Inherited {
    const char* resources = nullptr;  // dictionary text
    AttrReading media, crop, rotate;
    int32_t res_id = 0;               // which node's resources (1 on), to raise the counters from them once
};

// Marks of a node's object number during the walk.
constexpr uint8_t kOnPath = 1;  // the node is on the path from the root to the node being walked
constexpr uint8_t kWalked = 2;  // the node was walked before

// What PageWalk::learnt holds per object number.
constexpr uint8_t kResReads = 7;    // the Reads of a page's own /Resources naming it
constexpr uint8_t kCounted = 8;     // shifted by the category: its resource-name counter was raised from it
constexpr uint8_t kResSeen = 128;   // a page's own /Resources named it

struct PageWalk {
    DocContext* ctx;
    uint8_t* marks = nullptr;        // kOnPath | kWalked per object number of the table
    int32_t marks_size = 0;
    int32_t index = 0;               // next page slot
    int32_t limit = 0;               // most pages recorded
    // A node named again is walked again only while fewer pages than the
    // root's /Count are recorded (a /Count that counts each page once gives
    // the pages named first, and every page still once), and at most
    // `repeats_left` times in all, so that a tree naming a subtree many
    // times (or subtrees without pages) stays bounded by the object table.
    int32_t repeat_until = 0;
    int64_t repeats_left = 0;
    // What the walk learnt of an object once, so that an object many pages
    // share is read once per source: per object number, the verdict of a
    // page's own /Resources naming it (kResSeen and its Reads), and which
    // resource-name counters were raised from it (kCounted << category).
    std::vector<uint8_t> learnt;
    // Node resources whose counters were raised, by res_id.
    std::vector<uint8_t> res_counted;
    int32_t res_ids = 0;
    bool damaged = false;            // a page or node the tree names could not be read
    bool named_again = false;        // a node was named from a second place
    bool count_short = false;        // a node gave fewer pages than its /Count says
    bool cycle_cut = false;          // a kid named one of its ancestors

    // The reading of each box or /Rotate given through a reference, per
    // object number and attribute (number * 2, + 1 for a rotation), made
    // once per source however many nodes and pages name it; the texts are
    // the walk's.
    std::unordered_map<uint64_t, AttrRead> attr_seen;
    // Per object number a page's /Parent names (other than the node it is
    // reached from): whether that object is null.
    std::unordered_map<int32_t, bool> parent_null;
    // Per object number a node's /Resources names: its reading, where it
    // gave no resources (of the wrong kind, null, or lost), so that a value
    // many nodes name is read once per source.
    std::unordered_map<int32_t, Reads> node_res_none;

    explicit PageWalk(DocContext* c) : ctx(c) {}
    ~PageWalk() {
        doc_free(ctx, marks);
        for (auto& e : attr_seen) doc_free(ctx, e.second.text);
    }
    PageWalk(const PageWalk&) = delete;
    PageWalk& operator=(const PageWalk&) = delete;

    // Whether the kid `number` is to be walked: not when it is out of the
    // table, on the current path (a cycle) or named again past the bounds
    // above.
    bool enter_kid(int32_t number) {
        if (number < 0 || number >= marks_size) return false;
        uint8_t& m = marks[number];
        if (m & kOnPath) {
            cycle_cut = true;
            return false;
        }
        if (m & kWalked) {
            named_again = true;
            if (index >= repeat_until || repeats_left <= 0) return false;
            --repeats_left;
        }
        m |= kWalked;
        return true;
    }
    void set_on_path(int32_t number, bool on) {
        if (number < 0 || number >= marks_size) return;
        if (on) marks[number] |= kOnPath;
        else marks[number] &= static_cast<uint8_t>(~kOnPath);
    }

    // A file opened for rewriting gets each page written again under the
    // number its text carries: a kid whose entry leads to another object (a
    // wrong table read through) is not the one the tree names, and the
    // update would write that other object over it.
    bool names_itself(const char* text, int32_t number) {
        if (ctx->mode != JOB_MODE_REWRITE || text_object_number(text) == number) return true;
        damaged = true;
        return false;
    }

    void walk(char* root);
    void raise_counters(const char* res);
    AttrRead attribute(const char* v, Attr attr, bool keep, char** owned);
    bool parent_reads_as_none(const char* v, int32_t path_parent);
    bool enter(struct WalkFrame& f, const Inherited& up, bool root, int32_t path_parent);
    bool node_lost_its_kids(const struct NodeKeys& keys);
    void record_page(char* page, const Inherited& up, struct NodeKeys& keys, int32_t path_parent);
    bool page_like(const struct NodeKeys& keys);
    bool grow_slots();
};

// Raises *counter to n + 1 for every name prefix followed by a number n in
// the dictionary text.
void raise_counter(const char* dict, const char* prefix, int32_t* counter) {
    if (!dict) return;
    size_t n = std::strlen(prefix);
    // The number after the prefix at q; past its digits.
    auto raise = [&](const char* q) {
        int64_t v = 0;
        read_uint(q, v);
        if (v >= 0x7FFFFFFE) v = 0x7FFFFFFE;
        if (v + 1 > *counter) *counter = static_cast<int32_t>(v + 1);
        return q;
    };
    for (const char* p = dict; *p; ++p) {
        if (*p == '(') {
            p = skip_string(p) - 1;
            continue;
        }
        if (*p == '/') {
            // A name written with escapes counts by what it reads as.
            const char* e = p + 1;
            bool escaped = false;
            for (; is_regular(*e); ++e) escaped = escaped || *e == '#';
            if (escaped) {
                char name[64] = {};
                lex_name_decode(p, static_cast<size_t>(e - p), name, sizeof name - 1);
                if (ci_starts(name, prefix) && is_digit(name[n])) raise(name + n);
                p = e - 1;
                continue;
            }
        }
        if (!ci_starts(p, prefix) || !is_digit(p[n])) continue;
        p = raise(p + n) - 1;
    }
}

// The name value of /Type in the object's outer dictionary reads as `name`.
bool type_is(const char* type, const char* name) {
    if (!type || *type != '/') return false;
    const size_t n = std::strlen(name);
    if (std::strncmp(type, name, n) == 0 && !is_regular(type[n])) return true;
    const char* e = type + 1;
    while (is_regular(*e)) ++e;
    return lex_name_is(type, static_cast<size_t>(e - type), name, n);
}

// The direct keys of a node's outer dictionary that the walk reads, found
// in one pass with the lexer (as lex_dict_value finds each: the first
// occurrence, its value after white space), with the spans of its /Kids
// entries and of a last key that has no value (the dictionary closes right
// after it).
struct NodeKeys {
    enum Key { kMediaBox, kCropBox, kRotate, kType, kKids, kResources, kContents, kParent, kNodeCount, kKeys };
    const char* value[kKeys] = {};
    // Entries to blank in a page: its /Kids (name and value) and a key
    // without a value; `more` when there were more /Kids than the spans
    // hold.
    struct Span {
        size_t from, to;
    };
    Span kids[4] = {};
    int nkids = 0;
    bool more = false;
    Span bare = {0, 0};
    int bare_key = -1;  // which of the keys above is the bare one, or -1
    Span entry[kKeys] = {};  // each key's first entry, name and value

    explicit NodeKeys(const char* text) {
        static constexpr struct {
            const char* name;
            size_t n;
        } kNames[kKeys] = {{"/MediaBox", 9}, {"/CropBox", 8},    {"/Rotate", 7}, {"/Type", 5},  {"/Kids", 5},
                           {"/Resources", 10}, {"/Contents", 9}, {"/Parent", 7}, {"/Count", 6}};
        const size_t n = std::strlen(text);
        const size_t open = lex_dict_open(text, n, 0);
        if (open == LEX_NONE) return;
        size_t i = open + 2;
        while (i < n) {
            i = lex_skip_white(text, n, i);
            if (i >= n || (text[i] == '>' && i + 1 < n && text[i + 1] == '>')) return;
            if (text[i] != '/') {
                const size_t j = lex_skip_value(text, n, i);
                i = j > i ? j : i + 1;
                continue;
            }
            const size_t e = lex_skip_regular(text, n, i + 1);
            const size_t v = lex_skip_white(text, n, e);
            int key = -1;
            for (int k = 0; k < kKeys; ++k) {
                if (lex_name_is(text + i, e - i, kNames[k].name, kNames[k].n)) key = k;
            }
            if (key >= 0 && !value[key]) value[key] = text + v;
            if (v + 1 < n && text[v] == '>' && text[v + 1] == '>') {
                bare = {i, e};
                if (key >= 0 && value[key] == text + v) bare_key = key;
                return;
            }
            const size_t next = lex_skip_entry_value(text, n, e);
            if (key >= 0 && value[key] == text + v) entry[key] = {i, next};
            if (key == kKids && next > i && next <= n) {
                if (nkids < 4) kids[nkids++] = {i, next};
                else more = true;
            }
            i = next > i ? next : i + 1;
        }
    }
    bool has(Key k) const { return value[k] != nullptr; }
};

// Turns into blanks a page's /Kids entries (a page's own tree key is no
// part of the page) and a key that has no value, so that nothing added
// before the close becomes its value and the keys after it are not
// shifted.  The keys' values stay where they were; the blanked ones are
// taken out of `keys`.
void blank_kids_and_key_without_value(char* text, NodeKeys& keys) {
    for (int k = 0; k < keys.nkids; ++k) std::memset(text + keys.kids[k].from, ' ', keys.kids[k].to - keys.kids[k].from);
    if (keys.bare.to > keys.bare.from) std::memset(text + keys.bare.from, ' ', keys.bare.to - keys.bare.from);
    if (keys.bare_key >= 0) keys.value[keys.bare_key] = nullptr;
    keys.value[NodeKeys::kKids] = nullptr;
    if (keys.more) {
        // More /Kids than the spans hold: a walk for the rest.
        for (NodeKeys again(text); again.nkids > 0; again = NodeKeys(text)) {
            for (int k = 0; k < again.nkids; ++k)
                std::memset(text + again.kids[k].from, ' ', again.kids[k].to - again.kids[k].from);
        }
    }
}


// A page's /Contents is a reference, an array of references (maybe empty)
// or null, and its /Parent a reference or null (a reference to object 0
// too, which names nothing): a reference that lost its "R" or its
// generation, or a number, name or string standing in its place, is no
// content readers agree on (some drop the page, some every page after it),
// and a copy would carry it on.  Values found in the page's text at `page`,
// as NodeKeys gives them.
bool page_references_of_kind(const char* page, const NodeKeys& keys) {
    const size_t n = std::strlen(page);
    int64_t number = 0;
    size_t next = 0;
    if (const char* c = keys.value[NodeKeys::kContents]) {
        size_t i = static_cast<size_t>(c - page);
        if (page[i] == '[') {
            // Bounded by the text: every step moves past a reference.
            for (i = lex_skip_white(page, n, i + 1); i < n && page[i] != ']'; i = lex_skip_white(page, n, next)) {
                if (!lex_read_ref(page, n, i, &number, &next)) return false;
            }
            if (i >= n) return false;
        } else if (!lex_read_ref(page, n, i, &number, nullptr) && !lex_keyword_at(page, n, i, "null")) {
            return false;
        }
    }
    if (const char* p = keys.value[NodeKeys::kParent]) {
        const size_t i = static_cast<size_t>(p - page);
        if (!lex_read_ref_any(page, n, i, &number, nullptr) && !lex_keyword_at(page, n, i, "null")) return false;
    }
    return true;
}

bool PageWalk::grow_slots() {
    ReaderFields& rd = ctx->rd;
    if (index + 2 < rd.page_slots) return true;
    int64_t want = static_cast<int64_t>(rd.page_slots) * 2;
    if (want > static_cast<int64_t>(limit) + 2) want = static_cast<int64_t>(limit) + 2;
    if (want <= index + 2) return false;
    auto* texts = static_cast<char**>(doc_realloc(ctx, rd.page_texts, sizeof(char*) * static_cast<size_t>(want)));
    if (!texts) return false;
    rd.page_texts = texts;
    auto* nums = static_cast<int32_t*>(doc_realloc(ctx, rd.page_numbers, sizeof(int32_t) * static_cast<size_t>(want)));
    if (!nums) return false;
    rd.page_numbers = nums;
    for (int64_t i = rd.page_slots; i < want; ++i) {
        texts[i] = nullptr;
        nums[i] = 0;
    }
    rd.page_slots = static_cast<int32_t>(want);
    return true;
}

// Raises the resource-name counters from a resources dictionary text (null:
// none).  Only names are read from it: a dictionary of an object that does
// not read whole may serve.  A category's dictionary through a reference
// is read once per object for its counter.
void PageWalk::raise_counters(const char* res) {
    if (!res) return;
    ReaderFields& rd = ctx->rd;
    struct {
        const char* key;
        const char* prefix;
        int32_t* counter;
    } const cats[] = {{"/Font", "/F", &rd.font_counter},
                      {"/ColorSpace", "/CS", &rd.cs_counter},
                      {"/Pattern", "/P", &rd.pattern_counter},
                      {"/XObject", "/I", &rd.image_counter}};
    for (size_t c = 0; c < sizeof cats / sizeof cats[0]; ++c) {
        const char* v = dict_value(res, cats[c].key);
        int32_t number = 0;
        if (v && *v != '<' && read_reference(v, number) && static_cast<size_t>(number) < learnt.size()) {
            const uint8_t bit = static_cast<uint8_t>(kCounted << c);
            if (learnt[static_cast<size_t>(number)] & bit) continue;
            learnt[static_cast<size_t>(number)] |= bit;
        }
        char* d = resolve_dict(ctx, v, false);
        raise_counter(d, cats[c].prefix, cats[c].counter);
        doc_free(ctx, d);
    }
}

// The boxes and rotation a node passes down, and how they are read.
constexpr struct {
    NodeKeys::Key key;
    Attr attr;
    AttrReading Inherited::*above;
} kBoxesAndRotation[3] = {{NodeKeys::kMediaBox, Attr::kBox, &Inherited::media},
                          {NodeKeys::kCropBox, Attr::kBox, &Inherited::crop},
                          {NodeKeys::kRotate, Attr::kRotate, &Inherited::rotate}};

// Reads a node's or page's own box, crop box or rotation v.  One given
// through a reference is read once per object for the whole walk: the
// reading (its text the walk's) is taken again for every node and page
// that names it.  A direct one is read here, its text (with `keep`) put in
// *owned for the caller to free.
AttrRead PageWalk::attribute(const char* v, Attr attr, bool keep, char** owned) {
    *owned = nullptr;
    int32_t number = 0;
    if (read_reference(v, number)) {
        const uint64_t key = static_cast<uint64_t>(number) * 2 + (attr == Attr::kRotate ? 1 : 0);
        if (auto it = attr_seen.find(key); it != attr_seen.end()) return it->second;
        AttrRead r = read_attribute(ctx, attr, v, true, true);
        attr_seen.emplace(key, r);
        return r;
    }
    AttrRead r = read_attribute(ctx, attr, v, true, keep);
    *owned = r.text;
    return r;
}

// Whether a page's /Parent v reads as no entry: absent, null, a reference
// to object 0, to a number no table row lists (unless the cross-reference
// chain was cut, when it may name a lost object), or to an object that is
// null.  The node the page is reached from (path_parent) is none of these.
bool PageWalk::parent_reads_as_none(const char* v, int32_t path_parent) {
    if (!v) return true;
    const size_t n = std::strlen(v);
    int64_t number = 0;
    if (!lex_read_ref_any(v, n, 0, &number, nullptr)) return lex_keyword_at(v, n, 0, "null");
    if (number == path_parent && number > 0) return false;
    if (number == 0) return true;
    if (number > READER_MAX_OBJECT) return !ctx->rd.chain_cut;
    const auto num = static_cast<int32_t>(number);
    if (!reader_object_listed(ctx, num)) return !ctx->rd.chain_cut;
    if (auto it = parent_null.find(num); it != parent_null.end()) return it->second;
    bool null = false;
    if (char* obj = fetch_text(ctx, num)) {
        size_t body = 0;
        const size_t len = std::strlen(obj);
        null = lex_read_header(obj, len, 0, nullptr, nullptr, &body) &&
               lex_keyword_at(obj, len, lex_skip_white(obj, len, body), "null");
        doc_free(ctx, obj);
    }
    parent_null.emplace(num, null);
    return null;
}

void PageWalk::record_page(char* page, const Inherited& up, NodeKeys& keys, int32_t path_parent) {
    ReaderFields& rd = ctx->rd;
    // A page's own tree key is no part of the page (viewers take a /Type
    // /Page node as a page), and its copy would make the output's tree loop.
    blank_kids_and_key_without_value(page, keys);
    // (A file opened for rewriting keeps its pages' values as they are.)
    if (ctx->mode != JOB_MODE_REWRITE && !page_references_of_kind(page, keys)) {
        damaged = true;
        return;
    }
    // A leaf that calls itself /Pages is copied as the page it is (a file
    // opened for rewriting keeps it: its update refuses such a tree).  The
    // blanking above keeps every other byte where it was, /Type's value too.
    // (A value written with escapes is written again as /Page and blanks.)
    const char* type = keys.value[NodeKeys::kType];
    if (ctx->mode != JOB_MODE_REWRITE && type_is(type, "/Pages")) {
        char* t = page + (type - page);
        char* e = t + 1;
        while (is_regular(*e)) ++e;
        std::memcpy(t, "/Page", 5);
        std::memset(t + 5, ' ', static_cast<size_t>(e - t) - 5);
    }
    // The page's own resources: null ones are not there, and ones that are
    // no dictionary (a stream's included) are none, as every reader takes
    // them: both are taken out, and the inherited ones written instead.
    auto drop = [&](NodeKeys::Key k) {
        std::memset(page + keys.entry[k].from, ' ', keys.entry[k].to - keys.entry[k].from);
        keys.value[k] = nullptr;
    };
    // Resources through a reference are read once per object: pages that
    // share them take the verdict, and their names were counted then.
    AttrRead res_read;
    // Its text is freed on every way out, the early refusals included.
    struct FreeText {
        DocContext* ctx;
        AttrRead& r;
        ~FreeText() { doc_free(ctx, r.text); }
    } free_res_read{ctx, res_read};
    bool res_named = false;   // the page's own resources are a reference
    bool res_shared = false;  // ... that an earlier page named too
    if (const char* v = keys.value[NodeKeys::kResources]; v && !(v[0] == '<' && v[1] == '<')) {
        int32_t number = 0;
        const bool known = read_reference(v, number) && static_cast<size_t>(number) < learnt.size();
        res_named = true;
        if (known && (learnt[static_cast<size_t>(number)] & kResSeen)) {
            res_shared = true;
            res_read.reads = static_cast<Reads>(learnt[static_cast<size_t>(number)] & kResReads);
        } else {
            res_read = read_attribute(ctx, Attr::kResources, v, false);
            if (known) learnt[static_cast<size_t>(number)] |= kResSeen | static_cast<uint8_t>(res_read.reads);
        }
        if (res_read.reads == Reads::kAbsent || res_read.reads == Reads::kWrong) drop(NodeKeys::kResources);
    }
    // Its own boxes and rotation over the inherited ones, by both readings.
    // A null one is not there and is taken out.  Where the nearest entry of
    // one is of the wrong kind (the page's own or a node's), the readings
    // may differ: where they give the page another size, crop or rotation,
    // no page is the one every reader shows and the source is refused; where
    // they agree, an entry of its own of the wrong kind is taken out: a
    // value of its kind above is written in, and with none above every
    // reader gives the default, as it did for the entry (which, a large
    // array many pages share, would otherwise go into every output).
    const auto& kOwn = kBoxesAndRotation;
    AttrReading here[3];
    bool own_good[3] = {false, false, false};
    bool own_wrong[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        here[k] = up.*kOwn[k].above;
        const char* v = keys.value[kOwn[k].key];
        if (!v) continue;
        char* owned = nullptr;
        const AttrRead r = attribute(v, kOwn[k].attr, false, &owned);
        doc_free(ctx, owned);
        if (r.reads == Reads::kLost) {
            damaged = true;
            return;
        }
        if (r.reads == Reads::kAbsent) {
            drop(kOwn[k].key);
            continue;
        }
        own_good[k] = r.reads == Reads::kGood;
        own_wrong[k] = !own_good[k];
        // The page's own value of its kind stays in its text: the reading
        // needs only its numbers.
        reading_step(here[k], r, v);
    }
    if (!readings_agree(here[0], here[1], here[2])) {
        damaged = true;
        return;
    }
    // A page whose /Parent reads as none (null, a reference to nothing) has
    // nothing above it for readers that go up /Parent, while readers that
    // go down the tree give it what the path gives: it is read alike only
    // where it needs nothing from above.
    if (ctx->mode != JOB_MODE_REWRITE && parent_reads_as_none(keys.value[NodeKeys::kParent], path_parent)) {
        bool needs = up.resources && !keys.has(NodeKeys::kResources);
        for (int k = 0; k < 3; ++k) needs = needs || ((up.*kOwn[k].above).given() && !own_good[k]);
        if (needs) {
            damaged = true;
            return;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (own_wrong[k]) drop(kOwn[k].key);
    }
    // Every page is kept, also a blank one without /Contents: page numbers
    // must stay those that viewers show.  A page with no resources of its
    // own or inherited gets an empty dictionary.
    const bool own_res = keys.has(NodeKeys::kResources);

    // Build the recorded text: the page's own text with the inherited
    // attributes it lacks inserted before its final ">>".
    TextBuilder tb(ctx);
    const char* close = dict_close(const_cast<char*>(page));
    bool need_res = !own_res;
    const bool own_box = keys.has(NodeKeys::kMediaBox);
    const double* box = up.media.box;
    const bool box_ok = up.media.text && box[0] != box[2] && box[1] != box[3];
    bool need_box = !own_box && box_ok;
    // The crop box follows an inherited /CropBox; without one it equals the
    // inserted media box.
    bool need_crop = !keys.has(NodeKeys::kCropBox) && (up.crop.text || need_box);
    bool need_rotate = up.rotate.text && !keys.has(NodeKeys::kRotate);
    if (close && (need_res || need_box || need_crop || need_rotate)) {
        tb.add(page, static_cast<size_t>(close - page));
        if (need_res) {
            tb.add(" /Resources ");
            tb.add(up.resources ? up.resources : "<< >>");
            tb.add(" ");
        }
        if (need_box) {
            tb.add(" /MediaBox ");
            tb.add(up.media.text);
        }
        if (need_crop) {
            tb.add(" /CropBox ");
            tb.add(up.crop.text ? up.crop.text : up.media.text);
        }
        if (need_box || need_crop) tb.add(" ");
        if (need_rotate) {
            tb.add(" /Rotate ");
            const char* e = up.rotate.text;
            if (*e == '-' || *e == '+') ++e;
            while (is_regular(*e)) ++e;
            tb.add(up.rotate.text, static_cast<size_t>(e - up.rotate.text));
            tb.add(" ");
        }
        tb.add(close);
    } else {
        tb.add(page);
    }
    // A page dictionary that does not close is damage, not a page.
    char* text = close ? tb.take() : nullptr;
    if (!text) {
        damaged = true;
        return;
    }

    // Resource-name counters from the page's resources, each dictionary
    // read once: resources an earlier page named were counted then, and a
    // node's are counted at the first page that inherits them.
    if (res_named) {
        if (!res_shared && res_read.reads == Reads::kGood) raise_counters(res_read.text);
    } else if (need_res) {
        if (up.resources && up.res_id > 0 && static_cast<size_t>(up.res_id) < res_counted.size() &&
            !res_counted[static_cast<size_t>(up.res_id)]) {
            res_counted[static_cast<size_t>(up.res_id)] = 1;
            rd.walk_bytes += static_cast<int64_t>(std::strlen(up.resources));
            raise_counters(up.resources);
        }
    } else {
        char* res = resolve_dict(ctx, dict_value(text, "/Resources"), false);
        raise_counters(res);
        doc_free(ctx, res);
    }
    doc_free(ctx, res_read.text);
    res_read.text = nullptr;  // (the guard frees nothing more)

    if (!grow_slots()) {
        doc_free(ctx, text);
        damaged = true;
        return;
    }
    rd.page_texts[index] = text;
    rd.page_numbers[index] = text_object_number(text);
    ++index;
}

// One node of the page tree on the work stack: its text, the attributes it
// passes down, the texts it owns, and where its /Kids array has been read to.
struct WalkFrame {
    char* text = nullptr;      // the node's object text (owned)
    int32_t number = -1;       // its object number (on the path while it is on the stack)
    Inherited here;
    char* own_box = nullptr;
    char* own_crop = nullptr;
    char* own_res = nullptr;
    char* own_rotate = nullptr;
    char* kids = nullptr;      // its /Kids array text, null for a page
    const char* next = nullptr;
    int64_t count = -1;        // the pages its /Count says it holds, -1 when none reads
    int32_t first = 0;         // the page slot its first page takes
};

void free_frame(DocContext* ctx, WalkFrame& f) {
    doc_free(ctx, f.text);
    doc_free(ctx, f.own_box);
    doc_free(ctx, f.own_crop);
    doc_free(ctx, f.own_res);
    doc_free(ctx, f.own_rotate);
    doc_free(ctx, f.kids);
    f = WalkFrame();
}

// Takes the attributes of a node (its own box, crop box, rotation and
// resources over the inherited ones) and, for an intermediate node, its
// /Kids array.  A node without /Kids is recorded as a page.
// A leaf of the tree that is a page: one whose /Type says /Page, or, with
// no /Type or /Pages, one that has a page's keys.  Anything else listed
// in /Kids (a catalog, an information dictionary, a font) is no page;
// viewers differ on what they show for it, so the file is taken as damaged.
bool PageWalk::page_like(const NodeKeys& keys) {
    const char* type = keys.value[NodeKeys::kType];
    if (type_is(type, "/Page")) return true;
    if (type && !type_is(type, "/Pages")) return false;
    return keys.has(NodeKeys::kContents) || keys.has(NodeKeys::kMediaBox) || keys.has(NodeKeys::kResources) ||
           keys.has(NodeKeys::kParent);
}

// A leaf that holds /Count, a key no page carries, is a node whose /Kids
// no longer reads (a misspelt key, a stray token that pairs the keys after
// it with other values) when it counts more than one page, or has no
// /Contents to be a page of its own: copied as one page, its pages would be
// lost behind a blank.  (A file opened for rewriting refuses a leaf typed
// /Pages with its own reason.)
bool PageWalk::node_lost_its_kids(const NodeKeys& keys) {
    const char* c = keys.value[NodeKeys::kNodeCount];
    if (!c) return false;
    if (ctx->mode == JOB_MODE_REWRITE && type_is(keys.value[NodeKeys::kType], "/Pages")) return false;
    int64_t n = 0;
    const char* q = c;
    const bool counted = read_uint(q, n);
    return !keys.has(NodeKeys::kContents) || (counted && n > 1);
}

bool PageWalk::enter(WalkFrame& f, const Inherited& up, bool root, int32_t path_parent) {
    char* node = f.text;
    f.here = up;
    NodeKeys keys(node);
    const char* type = keys.value[NodeKeys::kType];
    // A dictionary that says it is a page is one, whatever else it carries
    // (the peers show a page with /Kids as the page it is), except where it
    // is the root, or has /Count and no /Contents: a node whose /Type lost a
    // letter.  A file opened for rewriting with such a dictionary is
    // refused, since its update would carry the /Kids or the /Type on.
    const bool says_page = type_is(type, "/Page");
    if (says_page && ctx->mode == JOB_MODE_REWRITE && keys.has(NodeKeys::kKids)) {
        damaged = true;
        return false;
    }
    const bool node_keys = keys.has(NodeKeys::kNodeCount) && !keys.has(NodeKeys::kContents);
    const char* kids_value = says_page && !root && !node_keys ? nullptr : keys.value[NodeKeys::kKids];
    if (!kids_value) {
        // The root the catalog names is a node: without a /Kids that reads
        // its pages are lost, and it is never copied as a page.
        if (root || (!keys.has(NodeKeys::kKids) && node_lost_its_kids(keys)) || !page_like(keys)) {
            damaged = true;
            return false;
        }
        record_page(node, up, keys, path_parent);
        return false;
    }
    // The node's own boxes and rotation over the inherited ones, by both
    // readings, which each page below compares; one that names an object
    // the file does not give whole leaves the pages below without it.
    char** owned[3] = {&f.own_box, &f.own_crop, &f.own_rotate};
    for (int k = 0; k < 3; ++k) {
        const char* v = keys.value[kBoxesAndRotation[k].key];
        if (!v) continue;
        const AttrRead r = attribute(v, kBoxesAndRotation[k].attr, true, owned[k]);
        if (r.reads == Reads::kLost) {
            damaged = true;
            return false;
        }
        reading_step(f.here.*kBoxesAndRotation[k].above, r, r.text);
    }
    // Its /Count, to check against the pages it gives; a count above the
    // objects the file holds counts nothing it could give, and is left
    // unchecked as a count that does not read.
    if (const char* c = keys.value[NodeKeys::kNodeCount]) {
        int64_t n = 0;
        if (read_uint(c, n) && n <= ctx->rd.obj_capacity) f.count = n;
    }
    f.first = index;
    if (const char* v = keys.value[NodeKeys::kResources]) {
        // Resources that are no dictionary (a stream's included) are none:
        // every reader inherits those from above.  Resources the table
        // lists but the file does not hold would leave every page below
        // without them.
        AttrRead r;
        int32_t number = 0;
        const bool named = read_reference(v, number);
        if (auto it = named ? node_res_none.find(number) : node_res_none.end(); it != node_res_none.end()) {
            r.reads = it->second;
        } else {
            r = read_attribute(ctx, Attr::kResources, v, true);
            if (named && !r.text) node_res_none.emplace(number, r.reads);
        }
        f.own_res = r.text;
        if (f.own_res) {
            f.here.resources = f.own_res;
            f.here.res_id = ++res_ids;
            if (res_counted.size() <= static_cast<size_t>(res_ids)) res_counted.resize(static_cast<size_t>(res_ids) * 2 + 2, 0);
        }
        if (r.reads == Reads::kLost) damaged = true;
    }
    f.kids = resolve_array(ctx, kids_value);
    if (!f.kids) {
        // A /Kids that is no array (or names no object holding one): the
        // node's pages are lost to damage.
        damaged = true;
        return false;
    }
    f.next = f.kids + 1;
    return true;
}

// Walks the tree depth first with an explicit stack: a node is fetched and
// entered each time it is named, except where it is its own ancestor (the
// marks of the nodes on the stack end cycles); nodes named again are bounded
// by enter_kid, so a tree of any depth and any sharing is walked in bounded
// memory and time.
void PageWalk::walk(char* root) {
    std::vector<WalkFrame> stack;
    WalkFrame first;
    first.text = root;
    first.number = ctx->rd.root_number;
    Inherited none;
    if (!enter(first, none, true, 0)) {
        first.text = nullptr;  // the caller owns the root text
        free_frame(ctx, first);
        return;
    }
    stack.push_back(first);
    // The walk ends at the first damage: the source is refused then.
    while (!stack.empty() && index < limit && !damaged) {
        WalkFrame& top = stack.back();
        const char* p = skip_ws(top.next);
        if (*p == 0 || *p == ']') {
            if (top.count > static_cast<int64_t>(index) - top.first) count_short = true;
            if (stack.size() == 1) top.text = nullptr;  // the root text is the caller's
            set_on_path(top.number, false);
            free_frame(ctx, top);
            stack.pop_back();
            continue;
        }
        int32_t number = 0;
        if (!(is_digit(*p) && read_reference(p, number))) {
            // Anything but a reference "N G R" of two unsigned integers (a
            // node written in place, "5 -1 R", "5 0$R", null, a name): a page
            // or subtree lost to damage, or one viewers differ on; left out,
            // the pages after it would be renumbered.
            damaged = true;
            const char* q = skip_value(p);
            top.next = q > p ? q : p + 1;
            continue;
        }
        const char* p0 = p;
        for (int t = 0; t < 3; ++t) p = skip_value(skip_ws(p));
        top.next = p;
        // A kid that names no object the file holds (a number beyond the
        // table, one no section lists, one the newest section frees) or
        // whose bytes cannot be read is a page, or a subtree of pages, lost
        // to damage: left out, the pages after it would be renumbered (and
        // an update would carry the reference on).
        if (!enter_kid(number)) {
            if (number < 1 || number >= marks_size) damaged = true;
            continue;
        }
        char* kid = fetch_text(ctx, number);
        if (!kid || !text_has_reference_generation(kid, p0)) {
            doc_free(ctx, kid);
            damaged = true;
            continue;
        }
        if (!names_itself(kid, number)) {
            doc_free(ctx, kid);
            continue;
        }
        WalkFrame f;
        f.text = kid;
        f.number = number;
        Inherited up = top.here;
        if (enter(f, up, false, top.number)) {
            set_on_path(number, true);
            stack.push_back(f);
        } else {
            free_frame(ctx, f);
        }
    }
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i == 0) stack[i].text = nullptr;
        set_on_path(stack[i].number, false);
        free_frame(ctx, stack[i]);
    }
}

}  // namespace

void reader_stream_length(DocContext* ctx, const char* text) {
    if (!doc_valid(ctx) || !text) return;
    const char* p = std::strstr(text, "obj");
    p = p ? p + 3 : text;
    bool skip_next = false;
    ScanWindow w{};
    int64_t found = 0;
    // References N G R of the object, not those behind /Parent or /B.
    while (*p && !ci_starts(p, "endobj") && found == 0) {
        if (*p == '(') {
            p = skip_string(p);
            continue;
        }
        if (*p == '/') {
            const char* name = p;
            ++p;
            while (is_regular(*p)) ++p;
            size_t n = static_cast<size_t>(p - name);
            if (lex_name_is(name, n, "/Parent", 7, true) || lex_name_is(name, n, "/B", 2, true)) skip_next = true;
            continue;
        }
        int32_t number = 0;
        if (is_digit(*p) && (p == text || !is_alnum(p[-1])) && read_reference(p, number)) {
            for (int t = 0; t < 3; ++t) p = skip_value(skip_ws(p));
            if (skip_next) {
                skip_next = false;
                continue;
            }
            if (!w.buf && !scan_window_init(ctx, &w, kStreamProbeBytes)) return;
            int64_t off = reader_known_offset(ctx, number);
            if (off < 0 || !file_seek(ctx, off)) continue;
            scan_window_fill(ctx, &w, kStreamProbeBytes);
            blank_nuls(w.buf, static_cast<size_t>(w.length));
            const char* d = dict_open(w.buf);
            const char* v = d ? dict_value(w.buf, "/Length") : nullptr;
            if (!v) continue;
            int64_t len = 0;
            int32_t lref = 0;
            if (read_reference(v, lref)) {
                char* lobj = fetch_text(ctx, lref);
                if (lobj) {
                    const char* q = std::strstr(lobj, "obj");
                    if (q) {
                        q = skip_ws(q + 3);
                        read_uint(q, len);
                    }
                    doc_free(ctx, lobj);
                }
            } else {
                const char* q = v;
                read_uint(q, len);
            }
            if (len >= 1) found = len;
            continue;
        }
        ++p;
    }
    scan_window_free(ctx, &w);
    if (found > ctx->rd.largest_stream) ctx->rd.largest_stream = found;
}

namespace {

// True when the root's /Kids is absent or an empty array.
bool root_kids_empty(const char* root) {
    const char* v = dict_value(root, "/Kids");
    if (!v) return true;
    if (*v != '[') return false;
    const char* p = skip_ws(v + 1);
    return *p == ']';
}

}  // namespace

int reader_read_pages(DocContext* ctx) {
    if (!doc_valid(ctx)) return 1;
    ReaderFields& rd = ctx->rd;
    int32_t count = rd.page_count;
    rd.page_count = 0;
    if (!rd.root_text) return 1;
    // A root that counts no pages (a /Count of 0, or none that reads as a
    // number) while its /Kids names entries is damaged: its pages would be
    // left out of a split or merge, and an update would write the root with
    // a count that hides them from other readers.
    if (count <= 0) return root_kids_empty(rd.root_text) ? 1 : 0;
    PageWalk pw(ctx);
    // /Count sizes the first table only: every page the tree holds is kept
    // (each is an object of its own, so the object table bounds them), and
    // pages named again up to /Count, at most as many times as the table has
    // entries.
    pw.limit = rd.obj_capacity > count ? rd.obj_capacity : count;
    pw.repeat_until = count;
    pw.repeats_left = rd.obj_capacity;
    int32_t slots = (count < 1024 ? count : 1024) + 2;
    rd.page_texts = static_cast<char**>(doc_calloc(ctx, sizeof(char*) * static_cast<size_t>(slots)));
    rd.page_numbers = static_cast<int32_t*>(doc_calloc(ctx, sizeof(int32_t) * static_cast<size_t>(slots)));
    pw.marks_size = rd.obj_capacity;
    pw.marks = static_cast<uint8_t*>(doc_calloc(ctx, static_cast<size_t>(pw.marks_size > 0 ? pw.marks_size : 1)));
    if (!rd.page_texts || !rd.page_numbers || !pw.marks) {
        doc_free(ctx, rd.page_texts);
        doc_free(ctx, rd.page_numbers);
        rd.page_texts = nullptr;
        rd.page_numbers = nullptr;
        return 1;
    }
    rd.page_slots = slots;
    pw.learnt.assign(static_cast<size_t>(pw.marks_size > 0 ? pw.marks_size : 0), 0);
    pw.enter_kid(rd.root_number);
    pw.set_on_path(rd.root_number, true);
    pw.walk(rd.root_text);
    rd.page_count = pw.index;
    // A tree that names a node again and whose /Count disagrees with the
    // pages so named: viewers differ on its pages (some stop at /Count and
    // leave the last pages out, others give every page named), so no page
    // sequence of it is the one the user sees; the source is refused.
    if (pw.named_again && pw.index != count) return 0;
    // A node whose /Count says more pages than its kids give has lost the
    // others to damage (a tree named again is judged by the root above; one
    // whose kid names an ancestor counts that subtree in, and gives the
    // pages found; a tree that gives no page at all is a source without
    // pages to its callers).
    if (pw.count_short && pw.index > 0 && !pw.named_again && !pw.cycle_cut) return 0;
    return pw.damaged ? 0 : 1;
}
