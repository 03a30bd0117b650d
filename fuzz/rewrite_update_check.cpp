#include "fuzz/rewrite_update_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/core/lex.h"
#include "platform/platform.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/gstring.h"
#include "engine/filelayer/object.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

// Pages looked at most for their links.
constexpr int kMaxLinkPages = 64;
// Annotations looked at most on one page.
constexpr int kMaxAnnots = 256;

// Link destinations of a page whose first element is a reference to
// something that is no dictionary.
int bad_destinations(XRef* xref, Ref page, int new_from) {
    int bad = 0;
    Object dict, annots;
    xref->fetch(page.num, page.gen, &dict);
    if (!dict.isDict() || !dict.dictLookup("Annots", &annots)->isArray()) return 0;
    for (int i = 0; i < annots.arrayGetLength() && i < kMaxAnnots; ++i) {
        Object annot, dest, target, target_dict;
        if (!annots.arrayGet(i, &annot)->isDict() || !annot.dictLookup("Dest", &dest)->isArray() ||
            dest.arrayGetLength() < 1 || !dest.arrayGetNF(0, &target)->isRef())
            continue;
        const Ref t = target.getRef();
        if (t.num < new_from) continue;
        xref->fetch(t.num, t.gen, &target_dict);
        // A damaged page may lack its /Type: only a target that is no
        // dictionary at all (an object never written) counts.
        if (!target_dict.isDict()) ++bad;
    }
    return bad;
}

}  // namespace

FuzzReadBack fuzz_read_back(const std::string& bytes, const char* owner_password, const char* user_password,
                            int new_from) {
    FuzzReadBack r;
    std::string copy = bytes;
    if (copy.empty()) return r;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (!f) return r;
    // The passwords stay the caller's: the document only reads them.
    GString owner(owner_password ? owner_password : "");
    GString user(user_password ? user_password : "");
    PDFDoc doc(f, owner_password ? &owner : nullptr, user_password ? &user : nullptr);
    r.ok = doc.isOk();
    if (r.ok) {
        r.rebuilt = doc.getXRef() && doc.getXRef()->wasReconstructed();
        r.pages = doc.getNumPages();
        r.objects = doc.getXRef() ? doc.getXRef()->getSize() : 0;
        Catalog* catalog = doc.getCatalog();
        for (int p = 1; catalog && p <= r.pages && p <= kMaxLinkPages; ++p) {
            Page* page = catalog->getPage(p);
            if (page) r.bad_links += bad_destinations(doc.getXRef(), page->getRef(), new_from);
        }
        r.damaged = !doc.getDiagnostics().empty();
    }
    return r;
}

namespace {

// The direct keys of the dictionary opening at `open`: true when one comes
// twice.
bool dict_repeats_key(const char* s, size_t n, size_t open, std::string* what) {
    std::set<std::string> keys;
    size_t i = lex_skip_white(s, n, open + 2);
    while (i < n && s[i] == '/') {
        const size_t key_end = lex_skip_regular(s, n, i + 1);
        std::string key(s + i, key_end - i);
        if (!keys.insert(key).second) {
            *what = "a dictionary with " + key + " twice";
            return true;
        }
        const size_t v = lex_skip_white(s, n, key_end);
        if (v >= n) break;
        const size_t e = lex_skip_entry_value(s, n, v);
        if (e <= v || e > n) break;
        i = lex_skip_white(s, n, e);
    }
    return false;
}

// True when the source holds the fault `what` somewhere, whichever way its
// bytes are scanned: the walk from its start can be thrown off by damage
// (a string that never closes takes in the objects after it) while the
// reader takes each object from its own offset, and the update copies the
// object as the reader took it.
bool source_has_fault(const std::string& source, const std::string& what) {
    std::string had;
    if (fuzz_update_fault(source, 0, &had)) return true;
    const char* s = source.data();
    const size_t n = source.size();
    for (size_t at = source.find("<<"); at != std::string::npos; at = source.find("<<", at + 2)) {
        if (dict_repeats_key(s, n, at, &had) && had == what) return true;
    }
    for (size_t at = source.find("endobj"); at != std::string::npos; at = source.find("endobj", at + 6)) {
        if (at + 6 < n && lex_is_digit(static_cast<unsigned char>(s[at + 6])) &&
            what == "an object number right after \"endobj\"")
            return true;
    }
    return false;
}

}  // namespace

bool fuzz_update_fault(const std::string& bytes, size_t from, std::string* what) {
    const char* s = bytes.data();
    const size_t n = bytes.size();
    size_t i = from;
    while (i < n) {
        const char c = s[i];
        size_t next = i + 1;
        if (c == '(') {
            next = lex_skip_literal(s, n, i);
        } else if (c == '%') {
            next = lex_skip_comment(s, n, i);
        } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
            if (dict_repeats_key(s, n, i, what)) return true;
            next = i + 2;
        } else if (c == '<') {
            next = lex_skip_hex(s, n, i);
        } else if (n - i > 6 && std::memcmp(s + i, "endobj", 6) == 0 && lex_is_digit(static_cast<unsigned char>(s[i + 6]))) {
            *what = "an object number right after \"endobj\"";
            return true;
        } else if (lex_keyword_at(s, n, i, "stream")) {
            next = lex_find_endstream(s, n, i + 6);
        } else if (c != '>' && c != '[' && c != ']' && c != '{' && c != '}' && c != '/' &&
                   !std::strchr(" \t\r\n\f", c) && c != '\0') {
            next = lex_skip_regular(s, n, i);
        }
        i = next > i ? next : i + 1;
    }
    return false;
}

void fuzz_check_update(const char* target, const std::string& before, const std::string& after, int closed,
                       bool changed, int added_pages, int engine_pages, const char* owner_password,
                       const char* user_password) {
    auto fault = [&](const std::string& what) {
        std::fprintf(stderr, "%s: %s\n", target, what.c_str());
        std::abort();
    };
    if (after.size() < before.size() || after.compare(0, before.size(), before) != 0)
        fault("the original bytes are no longer a prefix of the file");
    if ((closed != 1 || !changed) && after.size() != before.size())
        fault(std::to_string(after.size() - before.size()) + " bytes appended by a " +
              (changed ? "failed update" : "close without changes"));
    if (after.size() == before.size()) return;
    // Faults the source itself has may be copied with the objects the
    // update writes again: only new ones count.
    std::string what;
    if (fuzz_update_fault(after, before.size(), &what) && !source_has_fault(before, what))
        fault("the update holds " + what);
    const FuzzReadBack was = fuzz_read_back(before, owner_password, user_password);
    if (!was.ok || was.rebuilt) return;
    // A damaged last trailer (a dictionary that never closes, say) may read
    // only while the file ends behind it; with the update's bytes after it,
    // it reads by rebuilding, through no fault of the update.  The source's
    // own section is therefore read once with the update's bytes behind it
    // (and its own startxref at the end): a source that then needs a rebuild
    // is checked for its bytes only.
    const size_t sx = before.rfind("startxref");
    if (sx == std::string::npos) return;
    size_t d = sx + 9;
    while (d < before.size() && std::strchr(" \t\r\n\f", before[d]) && before[d]) ++d;
    size_t e = d;
    while (e < before.size() && before[e] >= '0' && before[e] <= '9') ++e;
    if (e == d) return;
    const std::string followed_bytes =
        after + "\rstartxref\r" + before.substr(d, e - d) + "\r%%EOF\r\n";
    const FuzzReadBack followed = fuzz_read_back(followed_bytes, owner_password, user_password);
    if (!followed.ok || followed.rebuilt) return;
    // Links are judged where they name an object the update numbered: one
    // that names a damaged object of the source names what the engine's
    // reader took for the page.
    const FuzzReadBack now = fuzz_read_back(after, owner_password, user_password, was.objects);
    if (!now.ok || now.rebuilt) fault("the updated file reads only by rebuilding its cross-reference");
    if (now.bad_links > was.bad_links) fault("a link of the update names no page");
    // A page tree that the engine's reader counts otherwise is damaged; an
    // update writes its root again, and the object model may then count it
    // otherwise too.  The count is compared where both readers agree.
    // A source the object model reports damage in is read on a path that
    // depends on where its bytes lie (the update's resource names and /ID
    // differ from run to run): its count is not compared.
    if (!was.damaged && (engine_pages < 0 || engine_pages == was.pages) && now.pages != was.pages + added_pages)
        fault("the updated file has " + std::to_string(now.pages) + " pages, not " +
              std::to_string(was.pages + added_pages));
}

namespace {

// Both update targets write the same bytes for the same input: resource-name
// prefixes, the trailer's /ID and the dates come from fixed sources, so a
// damaged source that a reader may take either way is taken the same way in
// every replay.
void fixed_random(void* buf, size_t n) {
    auto* b = static_cast<unsigned char*>(buf);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0x5A + 31 * i);
}
uint32_t fixed_tick() { return 123456; }
void fixed_time(PlatTime* t) { *t = PlatTime{2024, 2, 29, 23, 59, 58, 0, 4, 0}; }

[[maybe_unused]] const bool kFixedSources = (plat_set_random_source(fixed_random), plat_set_tick_source(fixed_tick),
                                             plat_set_time_source(fixed_time), true);

}  // namespace
