// Page import: the object graph of one page, copied depth first with an
// explicit work stack, each object written once per output under its
// mapped id.
#include "engine/document/import.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/document/doc_buffer.h"
#include "engine/document/import_attrs.h"
#include "engine/document/import_stream.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"

namespace {

// Nesting of direct arrays and dictionaries written (the parser stops well
// before this).
constexpr int kMaxWriteDepth = 256;
// Stream data at least this long, of a source read through its file, is
// copied from file to file.
constexpr int64_t kFromFileMin = 65536;

struct WorkItem {
    int32_t num;
    int32_t gen;
    bool resource;  // reached through a /Resources (see PageCopier::in_resources_)
};

// Why a page fails whose resources name a page object.
constexpr const char* kPageAsResource =
    "its resources name a page object, which no font, image or other resource is";

void append_int(DocText& t, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    t.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Whether a stream dictionary's /Filter (a name, or an array of them) names
// a filter the format does not have, or holds anything but names.
bool names_unknown_filter(Dict* dict) {
    if (!dict) return false;
    Object filter;
    dict->lookup("Filter", &filter);
    if (filter.isName()) return !Stream::isKnownFilter(filter.getName());
    if (!filter.isArray()) return false;
    for (int i = 0; i < filter.arrayGetLength(); ++i) {
        Object name;
        filter.arrayGet(i, &name);
        if (!name.isName() || !Stream::isKnownFilter(name.getName())) return true;
    }
    return false;
}

// Whether a stream dictionary's /Filter is no name nor array of names, or
// its /DecodeParms no dictionary, null nor array of those (each may stand
// behind a reference, but never one to a page object, which the copy would
// renumber or write as null): no reader decodes the data, and a copy whose
// reference was renumbered would hand its data to readers undecoded.
bool filter_of_wrong_kind(PDFDoc* doc, Dict* dict) {
    if (!dict) return false;
    XRef* xref = doc->getXRef();
    // A value, through its reference, of one of the kinds `ok` takes.
    auto kind_ok = [&](const Object& raw, bool (*ok)(const Object&)) {
        if (!raw.isRef()) return ok(raw);
        if (doc->isPageObject(raw.getRefNum())) return false;
        Object v;
        return ok(*xref->fetch(raw.getRefNum(), raw.getRefGen(), &v));
    };
    auto is_name = [](const Object& v) { return v.isName(); };
    auto is_parms = [](const Object& v) { return v.isDict() || v.isNull(); };
    for (int which = 0; which < 2; ++which) {
        bool (*ok)(const Object&) = which == 0 ? +is_name : +is_parms;
        Object raw, v;
        dict->lookupNF(which == 0 ? "Filter" : "DecodeParms", &raw);
        if (raw.isNull()) continue;
        if (raw.isRef()) {
            if (doc->isPageObject(raw.getRefNum())) return true;
            xref->fetch(raw.getRefNum(), raw.getRefGen(), &v);
        } else {
            raw.copy(&v);
        }
        if (which == 1 && v.isNull()) continue;
        if (!v.isArray()) {
            if (!ok(v)) return true;
            continue;
        }
        for (int i = 0; i < v.arrayGetLength(); ++i)
            if (!kind_ok(*v.getArray()->peekNF(i), ok)) return true;
    }
    return false;
}

// True when the table holds object num in use under a generation other
// than `gen` and num gen does not fetch (its fetched value, when the caller
// has it, is `fetched`): the reference names an object the file does not
// give, though the number is used.
bool names_other_generation(XRef* xref, int num, int gen, const Object* fetched) {
    if (num < 0 || num >= xref->getSize()) return false;
    const XRefEntry* e = xref->getEntry(num);
    if (e->type != xrefEntryUncompressed || e->gen == gen) return false;
    if (fetched) return fetched->isNull();
    Object o;
    xref->fetch(num, gen, &o);
    return o.isNull();
}

// True when the table was rebuilt by scanning the file and holds no object
// num: the scan did not find it whole (its header may stand inside other
// data), and no table of the file says it is absent.  A number the file
// does not use (object 0, one at or above the trailer's /Size above every
// number found) reads as null, as the format says.
bool lost_in_rebuilt_table(XRef* xref, int num) {
    if (!xref->wasReconstructed() || num < 0) return false;
    if (xref->absentAfterRebuild(num)) return false;
    if (num >= xref->getSize()) return true;
    return xref->getEntry(num)->offset == XRefEntry::kUnset;
}

// True when reference num gen, fetched as `o`, names an object a page needs
// that the file does not give whole: one that does not read, one the table
// lists but that is not there, one the rebuilt table lost, or another
// generation of a number in use.  A null the table tells (free, never
// listed) is what the file says.
bool needed_object_lost(XRef* xref, int num, int gen, const Object& o) {
    if (o.isError()) return true;
    if (!o.isNull()) return false;
    return xref->isBroken(num) || lost_in_rebuilt_table(xref, num) || names_other_generation(xref, num, gen, &o);
}

bool lost_object(void* xref, int num, int gen, const Object& fetched) {
    return needed_object_lost(static_cast<XRef*>(xref), num, gen, fetched);
}

class PageCopier {
public:
    PageCopier(DocContext* out, PDFDoc* doc, bool keep_refs = false, const ImportSourceWrite* how = nullptr,
               ImportStreamMemo* memo = nullptr)
        : out_(out), doc_(doc), xref_(doc->getXRef()), work_(out), keep_refs_(keep_refs), memo_(memo) {
        if (how) how_ = *how;
    }

    // Output id for a reference met while writing; 0 writes null.
    int32_t ref_id(int num, int gen, bool parent_key) {
        if (num < 0 || num > XRef::kMaxObjectNumber) return 0;
        // A reference with a negative generation ("7 -1 R") is no reference
        // a writer makes: the page that holds it is damaged.
        if (gen < 0) {
            failed_ = true;
            return 0;
        }
        // An object the rebuild found under a number whose row led elsewhere
        // (headers written under each other's numbers) naming a number the
        // newest table frees, of which the file holds an older object: it
        // may be an older revision's object, and other readers show that
        // older object where the copy would write null.
        if (writing_ >= 0 && xref_->freedOverOlderObject(num) && xref_->foundOnlyByRebuild(writing_)) {
            failed_ = true;
            return 0;
        }
        if (doc_->isPageObject(num)) {
            // A page named from inside resources (a font, an image, a
            // graphics state, at any depth) is damage: readers show the page
            // with that resource missing or replaced, while the copy would
            // point it at another page of the output, or at nothing.
            if (in_resources_) {
                failed_ = true;
                why_ = kPageAsResource;
                return 0;
            }
            // Another page is never copied along; its id is kept for when
            // it is copied into this output.  The page itself is written
            // by the caller.
            if (names_other_generation(num, gen, nullptr)) {
                failed_ = true;
                return 0;
            }
            int32_t id = import_map_object(out_, num, gen, nullptr);
            if (id < 1) failed_ = true;
            return id;
        }
        int was = 0;
        if (parent_key) {
            // A /Parent that leads into the page tree would pull in the
            // source's tree; it is written as null.
            Object target;
            xref_->fetch(num, gen, &target);
            if (target.isDict("Pages")) return 0;
        }
        int32_t id = import_map_object(out_, num, gen, &was);
        if (id < 1) {
            failed_ = true;
            return 0;
        }
        if (!was && !work_.push(WorkItem{num, gen, in_resources_})) failed_ = true;
        return id;
    }

    bool names_other_generation(int num, int gen, const Object* fetched) {
        return ::names_other_generation(xref_, num, gen, fetched);
    }

    // True when the object num gen is stored whole in the file and its bytes
    // show that its value begins with no array: an entry that names it is
    // then written as the reference without parsing the object (a page's
    // contents stream, parent and resources, on every page drawn on).  False
    // whenever only the object model can tell.
    bool surely_no_array(int num, int gen) {
        auto* f = dynamic_cast<FileStream*>(doc_->getBaseStream());
        if (!f || num < 0 || num >= xref_->getSize()) return false;
        const XRefEntry* e = xref_->getEntry(num);
        if (e->type != xrefEntryUncompressed || e->gen != gen || e->offset < 0) return false;
        char b[96];
        const size_t n = f->readAt(xref_->getStart() + e->offset, b, sizeof b);
        if (n == 0) return false;
        size_t i = 0;
        auto white = [&] {
            while (i < n && lex_is_white(static_cast<unsigned char>(b[i]))) ++i;
        };
        auto number = [&](long long want) {
            const size_t from = i;
            long long v = 0;
            while (i < n && lex_is_digit(static_cast<unsigned char>(b[i])) && v < (1LL << 40)) v = v * 10 + (b[i++] - '0');
            return i > from && v == want;
        };
        white();
        if (!number(num)) return false;
        const size_t after_num = i;
        white();
        if (i == after_num || !number(gen)) return false;
        const size_t after_gen = i;
        white();
        if (i == after_gen || n - i < 3 || std::memcmp(b + i, "obj", 3) != 0) return false;
        i += 3;
        white();
        if (i >= n) return false;
        // A dictionary or hexadecimal string, a name, a literal string or a
        // number; anything else (an array, a comment, a keyword) is fetched.
        const char c = b[i];
        return c == '<' || c == '/' || c == '(' || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }

    bool needed_object_lost(int num, int gen, const Object& o) { return ::needed_object_lost(xref_, num, gen, o); }

    void write_value(const Object& o, DocText& t, int depth, bool parent_key = false, bool entry_value = false) {
        switch (o.getType()) {
        case objBool:
            t.append(o.getBool() ? "true " : "false ");
            return;
        case objInt:
            append_int(t, o.getInt());
            t.append(' ');
            return;
        case objReal:
            // A real the file wrote without a point (an integer too large
            // for the integer kind) goes back as the integer it was.
            if (o.isRealWrittenWhole())
                import_write_number(o.getReal(), &t);
            else
                import_write_real(o.getReal(), &t);
            t.append(' ');
            return;
        case objString: {
            const GString* s = o.getString();
            write_string(s->getCString(), static_cast<size_t>(s->getLength()), t);
            t.append(' ');
            return;
        }
        case objName:
            t.append('/');
            import_escape_name(o.getName(), &t);
            t.append(' ');
            return;
        case objArray: {
            if (depth >= kMaxWriteDepth) break;
            t.append("[ ");
            Array* a = o.getArray();
            for (int i = 0; i < a->getLength(); ++i) write_value(*a->peekNF(i), t, depth + 1);
            t.append("] ");
            return;
        }
        case objDict:
            if (depth >= kMaxWriteDepth) break;
            t.append("<< ");
            write_entries(o.getDict(), t, depth + 1, nullptr);
            t.append(">> ");
            return;
        case objRef: {
            if (keep_refs_) {
                // An entry of the outer dictionary may be written in place of
                // the object it refers to (one level only, so shared values
                // cannot multiply).
                if (entry_value && depth == 1 && (how_.mode == -1 || how_.inline_top) &&
                    (how_.inline_top || !surely_no_array(o.getRefNum(), o.getRefGen()))) {
                    Object target;
                    xref_->fetch(o.getRefNum(), o.getRefGen(), &target);
                    if (target.isArray() || (how_.inline_top && target.isDict())) {
                        write_value(target, t, depth + 1);
                        return;
                    }
                }
                append_int(t, o.getRefNum());
                t.append(' ');
                append_int(t, o.getRefGen());
                t.append(" R ");
                return;
            }
            int32_t id = ref_id(o.getRefNum(), o.getRefGen(), parent_key);
            if (id < 1) break;
            append_int(t, static_cast<long long>(id) + out_->number_base);
            t.append(" 0 R ");
            return;
        }
        case objCmd:
            // A token that begins like a number but does not read as one
            // (".x", "4.0.0", "--400"): readers differ on what it stands
            // for (a string, null, a number, or a number and a keyword), so
            // no value written in its place is the source's; the page that
            // needs it fails.
            if (Lexer::isMalformedNumber(o)) {
                failed_ = true;
                return;
            }
            break;
        default:
            // null, a stream met as a direct value, an error or the end of
            // the data.
            break;
        }
        // A keyword that is no value (one readers skip, like a stray "}").
        t.append("null ");
    }

    // Entries of a dictionary, without the key `skip` when given.
    void write_entries(Dict* d, DocText& t, int depth, const char* skip) {
        for (int i = 0; i < d->getLength(); ++i) {
            const char* key = d->getKey(i);
            if (skip && std::strcmp(key, skip) == 0) continue;
            t.append('/');
            import_escape_name(key, &t);
            t.append(' ');
            const bool was = in_resources_;
            if (!was && std::strcmp(key, "Resources") == 0) in_resources_ = true;
            write_value(*d->peekValNF(i), t, depth, std::strcmp(key, "Parent") == 0, true);
            in_resources_ = was;
        }
    }

    static void write_box(DocText& t, const char* key, const PDFRectangle* r) {
        t.append(key);
        t.append(" [ ");
        for (double v : {r->x1, r->y1, r->x2, r->y2}) {
            import_write_number(v, &t);
            t.append(' ');
        }
        t.append("] ");
    }

    // The page object: its entries but /Parent, the attributes it inherits
    // from the source's page tree where it lacks them or holds them of the
    // wrong kind (import_attrs.h), and /Parent naming the output's
    // page-tree node.
    // The text is made first (`t`), so that nothing is counted in the page
    // tree unless the page can be written; finish_page adds /Parent.
    void write_page_body(int32_t id, const Object& page_dict, const Page* page, DocText& t) {
        seal_for(id);
        in_resources_ = false;
        append_int(t, static_cast<long long>(id) + out_->number_base);
        t.append(" 0 obj << ");
        Dict* d = page_dict.getDict();
        ImportPageAttrs attrs;
        import_page_attrs(doc_, d, page, &lost_object, xref_, &attrs);
        if (attrs.failure) {
            failed_ = true;
            why_ = attrs.failure;
            return;
        }
        t.append("/Type /Page ");
        for (int i = 0; i < d->getLength(); ++i) {
            const char* key = d->getKey(i);
            // A page's /Kids would make the output's page tree loop (or
            // hang other pages under this one): a page has none.
            if (std::strcmp(key, "Parent") == 0 || std::strcmp(key, "Type") == 0 || std::strcmp(key, "Kids") == 0)
                continue;
            // An attribute of the wrong kind is written below as the page
            // shows it.
            if (std::strcmp(key, "Resources") == 0 ? !attrs.own[kAttrResources]
                : std::strcmp(key, "MediaBox") == 0 ? !attrs.own[kAttrMediaBox]
                : std::strcmp(key, "CropBox") == 0  ? !attrs.own[kAttrCropBox]
                : std::strcmp(key, "Rotate") == 0   ? !attrs.own[kAttrRotate]
                                                    : false)
                continue;
            t.append('/');
            import_escape_name(key, &t);
            t.append(' ');
            Object v;
            d->getValNF(i, &v);
            in_resources_ = std::strcmp(key, "Resources") == 0;
            write_value(v, t, 1, false);
            in_resources_ = false;
        }
        if (!attrs.own[kAttrMediaBox]) write_box(t, "/MediaBox", &attrs.media);
        if (!attrs.own[kAttrCropBox] && attrs.cropped) write_box(t, "/CropBox", &attrs.crop);
        if (!attrs.own[kAttrRotate] && attrs.rotate != 0) {
            t.append("/Rotate ");
            append_int(t, attrs.rotate);
            t.append(' ');
        }
        if (!attrs.own[kAttrResources] && attrs.resources) {
            t.append("/Resources << ");
            in_resources_ = true;
            write_entries(attrs.resources, t, 2, nullptr);
            in_resources_ = false;
            t.append(">> ");
        }
    }

    bool finish_page(int32_t id, int32_t parent, DocText& t) {
        t.append("/Parent ");
        append_int(t, static_cast<long long>(parent) + out_->number_base);
        t.append(" 0 R >> endobj ");
        return emit(id, t);
    }

    // One object of the work stack, under its mapped id.
    bool write_object(const WorkItem& w) {
        writing_ = w.num;
        in_resources_ = w.resource;
        int32_t id = import_map_object(out_, w.num, w.gen, nullptr);
        if (id < 1) return false;
        Object o;
        xref_->fetch(w.num, w.gen, &o);
        // A string that does not close inside the object: copied, it would
        // lose what followed it in the object.
        if (xref_->hasUnclosedString(w.num)) return false;
        // An object the source lists but does not give whole, or not under
        // the generation the reference names: the page would come out
        // without it (blank, without its font).
        if (needed_object_lost(w.num, w.gen, o)) return false;
        // A dictionary closed by "]" or an array by ">>", or one holding a
        // token that does not read: which entries are the object's is a
        // guess (other readers drop it whole).
        if (xref_->isOutOfShape(w.num)) return false;
        // A stream whose dictionary was not read whole, or whose keyword
        // was damaged, would be written as a plain dictionary (a page
        // without its content, a font without its program).
        if (!o.isStream() && (xref_->isLoose(w.num) || xref_->hasKeywordAfterDict(w.num)) &&
            import_object_holds_stream(doc_, w.num, memo_))
            return false;
        // A stream whose dictionary was read past stray tokens and whose
        // /Filter names no filter of the format: the damage reached the
        // filter (bytes glued onto its name), and no reader decodes the data.
        if (o.isStream() && xref_->isLoose(w.num) && names_unknown_filter(o.getStream()->getDict())) return false;
        if (o.isStream() && filter_of_wrong_kind(doc_, o.getStream()->getDict())) return false;
        // An object stream or a cross-reference stream holds the file's
        // structure: reached as a page's content or resource, the reference
        // is damage (two headers written with each other's numbers), and
        // the page would come out blank or garbled.
        if (o.isStream() && xref_->isTableStream(w.num, o)) return false;
        seal_for(id);
        DocText t(out_);
        append_int(t, static_cast<long long>(id) + out_->number_base);
        t.append(" 0 obj ");
        if (o.isStream()) {
            // Data stored in clear in a file held in memory goes to the
            // output from where it stands.
            ImportStreamSpan span;
            const unsigned char* direct = nullptr;
            const bool found = import_stream_span(doc_, &o, &span, memo_);
            // Data cut short: what follows it is the next objects' bytes.
            if (span.damaged) return false;
            if (found && !span.decrypt)
                direct = span.file->bytesAt(span.start, static_cast<size_t>(span.extent));
            if (direct) return write_stream(id, o, t, direct, static_cast<size_t>(span.extent));
            // The large data of a source read through its file (one larger
            // than the whole-read bound) is copied from the file in chunks,
            // decrypted on the way where it must be, never held whole.
            if (span.file && span.extent >= kFromFileMin && !span.file->bytesAt(span.start, 1)) {
                const int64_t plain = import_stream_plain_length(doc_, span, w.num, w.gen);
                if (plain >= 0) {
                    if (memo_) ++memo_->streams_copied_from_file;
                    return write_stream(id, o, t, nullptr, static_cast<size_t>(plain), &span, w.num, w.gen);
                }
            }
            DocText data(out_);
            if (!import_stream_data(out_, doc_, &o, w.num, w.gen, &data, memo_)) return false;
            if (data.failed()) return false;
            return write_stream(id, o, t, data.data(), data.size());
        } else {
            write_value(o, t, 0);
            t.append("endobj ");
        }
        return emit(id, t);
    }

    // A stream object: its dictionary with /Length the size of `data`, then
    // the data (`t` holds the object's header).
    // With a span the data is copied from the source file (import_stream_copy);
    // a copy that comes back short (the source was cut) fails.
    bool write_stream(int32_t id, const Object& o, DocText& t, const void* data, size_t size,
                      const ImportStreamSpan* span = nullptr, int num = 0, int gen = 0) {
        t.append("<< ");
        Dict* d = o.getStream()->getDict();
        if (d) write_entries(d, t, 1, "Length");
        t.append("/Length ");
        append_int(t, static_cast<long long>(size));
        t.append(" >> stream\r\n");
        if (!emit(id, t)) return false;
        if (span) {
            // Sealed output: the chunks are encrypted with a copy of this
            // object's RC4 state, as write_sealed does for data in memory.
            Rc4State st = seal_;
            if (!import_stream_copy(out_, doc_, *span, num, gen, static_cast<int64_t>(size), sealed_ ? &st : nullptr)) {
                failed_ = true;
                return false;
            }
        } else if (size && sealed_) {
            write_sealed(data, size);
        } else if (size) {
            out_write(out_, data, size);
        }
        out_puts(out_, "\rendstream endobj ");
        return true;
    }

    bool drain() {
        while (!work_.empty() && !failed_) {
            WorkItem w = work_.pop();
            if (!write_object(w)) return false;
        }
        return !failed_ && !work_.failed();
    }

    bool failed() const { return failed_; }
    // Why the page failed, where it is told (else null).
    const char* why() const { return why_; }
    // The source number of the object whose references are written next.
    void writing(int num) { writing_ = num; }

private:
    // An encrypted output: the strings and stream data of the object about
    // to be written are encrypted with the key of its output number, each
    // string and each stream from the start of that key's stream.
    void seal_for(int32_t id) {
        sealed_ = !keep_refs_ && out_->crypt.encrypt && out_->out;
        if (!sealed_) return;
        crypt_load_object_key(out_, id, 0);
        seal_ = out_->out->cipher;
    }

    // Stream data encrypted piece by piece on its way to the output (the
    // data may be the source's own bytes, which stay untouched).
    void write_sealed(const void* data, size_t size) {
        uint8_t piece[16 * 1024];
        Rc4State st = seal_;
        const auto* from = static_cast<const uint8_t*>(data);
        for (size_t done = 0; done < size;) {
            size_t n = size - done < sizeof piece ? size - done : sizeof piece;
            crypt_rc4(&st, n, from + done, piece);
            out_write(out_, piece, n);
            done += n;
        }
    }

    void write_string(const char* bytes, size_t n, DocText& t) {
        if ((!sealed_ && (!how_.string_key || how_.string_key_length <= 0)) || n == 0) {
            import_write_string(bytes, n, &t);
            return;
        }
        // Strings of an encrypted source written back into it, and strings
        // of an encrypted output, are encrypted with the key of the object
        // that holds them.
        DocArray<uint8_t> enc(out_);
        if (!enc.reserve(n)) {
            failed_ = true;
            return;
        }
        Rc4State st;
        if (sealed_)
            st = seal_;
        else
            crypt_rc4_init(&st, static_cast<size_t>(how_.string_key_length), how_.string_key);
        crypt_rc4(&st, n, reinterpret_cast<const uint8_t*>(bytes), enc.data());
        import_write_string(reinterpret_cast<const char*>(enc.data()), n, &t);
    }

    bool emit(int32_t id, DocText& t) {
        if (t.failed() || failed_) return false;
        if (!obj_begin_foreign(out_, id)) return false;
        out_write(out_, t.data(), t.size());
        return true;
    }

    DocContext* out_;
    PDFDoc* doc_;
    XRef* xref_;
    DocArray<WorkItem> work_;
    bool keep_refs_;
    ImportStreamMemo* memo_;
    ImportSourceWrite how_;
    bool sealed_ = false;
    Rc4State seal_{};
    bool failed_ = false;
    const char* why_ = nullptr;
    int writing_ = -1;
    // What is being written lies below a /Resources (of the page, a node
    // above it, a form, a Type 3 font or an annotation's appearance), where
    // a reference to a page object is never sound.
    bool in_resources_ = false;
};

}  // namespace

namespace {

// Whether a page without /Contents refers, under a key no page has, to what
// reads as page content (a stream with neither /Type nor /Subtype): a
// damaged /Contents key ("/Conte#f1ts 16 0 R"), whose page would come out
// blank.  A producer's own key naming something else keeps the page.
bool names_content_under_foreign_key(XRef* xref, Dict* d) {
    static const char* const kPageKeys[] = {
        "Type", "Parent", "LastModified", "Resources", "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox",
        "BoxColorInfo", "Contents", "Rotate", "Group", "Thumb", "B", "Dur", "Trans", "Annots", "AA", "Metadata",
        "PieceInfo", "StructParents", "ID", "PZ", "SeparationInfo", "Tabs", "TemplateInstantiated", "PresSteps",
        "UserUnit", "VP", "AF", "OutputIntents", "DPart"};
    for (int i = 0; i < d->getLength(); ++i) {
        const Object* v = d->peekValNF(i);
        if (v->isArray() && v->getArray()->getLength() > 0) v = v->getArray()->peekNF(0);
        if (!v->isRef()) continue;
        const char* key = d->getKey(i);
        bool known = false;
        for (const char* k : kPageKeys) known = known || std::strcmp(k, key) == 0;
        if (known) continue;
        Object target;
        v->fetch(xref, &target);
        if (!target.isStream()) continue;
        Dict* sd = target.streamGetDict();
        Object type, subtype;
        sd->lookupNF("Type", &type);
        sd->lookupNF("Subtype", &subtype);
        if (type.isNull() && subtype.isNull()) return true;
    }
    return false;
}

// In a file whose table was rebuilt with nothing of a table of its own
// kept (decided at open, so the same for every page in any order), a
// /Contents reference to an object the file does not hold: the page's
// drawing is gone from a damaged file, and readers differ (a blank page or
// an error), so the page is not written blank as if the file said so.  A
// file read through its table keeps its word: such a reference reads as
// null, as the format says.
bool contents_absent_in_rebuilt_file(XRef* xref, const Object& ref) {
    if (!xref->rebuiltWithoutTable() || !ref.isRef()) return false;
    Object target;
    xref->fetch(ref.getRefNum(), ref.getRefGen(), &target);
    return target.isNull();
}

// A page dictionary read whole, with /Contents a reference or an array of
// references where it has one.  Otherwise the page is damaged (its copy
// would come out blank or unshowable) and is not copied.  (A /Resources of
// another kind than a dictionary is passed over, as readers do: the page
// takes its nodes' resources, import_attrs.h.)
bool page_given_whole(XRef* xref, int num, const Object& page_dict) {
    if (xref->isLoose(num)) return false;
    Object v;
    page_dict.getDict()->lookupNF("Contents", &v);
    if (v.isArray()) {
        Array* a = v.getArray();
        for (int i = 0; i < a->getLength(); ++i) {
            if (!a->peekNF(i)->isRef()) return false;
            if (contents_absent_in_rebuilt_file(xref, *a->peekNF(i))) return false;
        }
    } else if (v.isNull()) {
        if (names_content_under_foreign_key(xref, page_dict.getDict())) return false;
    } else if (!v.isRef()) {
        return false;
    } else if (contents_absent_in_rebuilt_file(xref, v)) {
        return false;
    }
    return true;
}

// The copy of one page, which import_copy_page takes back when it fails.
int copy_page_objects(DocContext* out, PDFDoc* source, const char* source_name, Page* pg, Ref ref,
                      const Object& page_dict, ImportStreamMemo* memo, const char** why) {
    if (!import_select_source_map(out, source_name)) return 0;
    int32_t id = import_map_object(out, ref.num, ref.gen, nullptr);
    if (id < 1) return 0;
    // The same page copied again into this output: a new page object that
    // shares everything it refers to.
    if (out->obj_offsets && out->obj_offsets[id] >= 0) {
        id = obj_new_id(out);
        if (id < 1) return 0;
    }
    PageCopier copier(out, source, false, nullptr, memo);
    DocText text(out);
    copier.writing(ref.num);
    copier.write_page_body(id, page_dict, pg, text);
    if (copier.why() && why) *why = copier.why();
    if (text.failed() || copier.failed()) return 0;
    int32_t parent = doc_page_tree_node_next(out);
    if (parent < 1) return 0;
    if (!copier.finish_page(id, parent, text) || !doc_append_page(out, id)) return 0;
    if (!copier.drain()) {
        if (copier.why() && why) *why = copier.why();
        return 0;
    }
    return out_failed(out) ? 0 : 1;
}

}  // namespace

int import_copy_page(DocContext* out, PDFDoc* source, const char* source_name, int page, ImportStreamMemo* memo,
                     const char** why) {
    if (why) *why = nullptr;
    if (!doc_valid(out) || !source || !source->isOk() || !source_name) return 0;
    Catalog* cat = source->getCatalog();
    XRef* xref = source->getXRef();
    if (!cat || !xref || page < 1 || page > cat->getNumPages()) return 0;
    Page* pg = cat->getPage(page);
    if (!pg) return 0;
    Ref ref = pg->getRef();
    // A page that is a direct object has no number to copy it from.
    if (ref.num < 0) return 0;
    Object page_dict;
    xref->fetch(ref.num, ref.gen, &page_dict);
    if (!page_dict.isDict() || !page_given_whole(xref, ref.num, page_dict)) return 0;

    // Copied pages can add up to far more than the engine's own pages: the
    // output is handed to its file whenever the buffer is full rather than
    // held whole (a buffer grown and freed for every output of a split costs
    // more than the writes).
    out_flush_when_full(out);
    // All or nothing: a page that fails part of the way (an object it needs
    // is nowhere in the file, the source changed) would otherwise leave a
    // blank page, and objects mapped but never written whole (a font the
    // later pages share would reach them empty).
    if (!import_map_begin(out)) return 0;
    DocMark mark;
    doc_mark(out, &mark);
    int copied = copy_page_objects(out, source, source_name, pg, ref, page_dict, memo, why);
    // A page read from a file that changed meanwhile may be another
    // version's page, or a broken one.
    if (copied && source->sourceChanged()) copied = 0;
    if (!copied) {
        import_map_undo(out);
        doc_rewind(out, &mark);
        return 0;
    }
    import_map_end(out);
    return 1;
}

int import_write_source_object(DocContext* ctx, PDFDoc* source, int num, int gen, DocText* text) {
    if (!doc_valid(ctx) || !source || !source->getXRef() || !text) return 0;
    Object o;
    source->getXRef()->fetch(num, gen, &o);
    PageCopier writer(ctx, source, true);
    append_int(*text, num);
    text->append(' ');
    append_int(*text, gen);
    text->append(" obj ");
    if (o.isStream()) {
        text->append("<< ");
        if (Dict* d = o.getStream()->getDict()) writer.write_entries(d, *text, 1, nullptr);
        text->append(">> ");
    } else {
        writer.write_value(o, *text, 0);
    }
    text->append("endobj ");
    return text->failed() ? 0 : 1;
}

int import_write_source_value(DocContext* ctx, PDFDoc* source, Object* value, const ImportSourceWrite& how,
                              DocText* text) {
    if (!doc_valid(ctx) || !source || !source->getXRef() || !value || !text) return 0;
    PageCopier writer(ctx, source, true, &how);
    if (value->isStream()) {
        text->append("<< ");
        if (Dict* d = value->getStream()->getDict()) writer.write_entries(d, *text, 1, nullptr);
        text->append(">> ");
    } else {
        writer.write_value(*value, *text, 0);
    }
    return text->failed() || writer.failed() ? 0 : 1;
}

int import_source_page_attrs(PDFDoc* source, int page, ImportPageAttrs* attrs) {
    if (!source || !attrs || !source->getCatalog() || !source->getXRef()) return 0;
    Catalog* cat = source->getCatalog();
    if (page < 1 || page > cat->getNumPages()) return 0;
    Page* pg = cat->getPage(page);
    if (!pg || pg->getRef().num < 0) return 0;
    Object page_dict;
    source->getXRef()->fetch(pg->getRef().num, pg->getRef().gen, &page_dict);
    if (!page_dict.isDict()) return 0;
    import_page_attrs(source, page_dict.getDict(), pg, &lost_object, source->getXRef(), attrs);
    return 1;
}
