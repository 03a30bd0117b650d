#include "engine/document/zorvo_document.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/page_defaults.h"
#include "engine/document/encrypt_copy.h"
#include "engine/document/import.h"
#include "engine/document/import_stream.h"
#include "engine/document/mirror.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/global_params.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "engine/stamp/layout_item.h"

namespace {

// The settings object of the object model and the number of document
// objects alive, guarded together.
std::mutex g_lock;
int g_use_count = 0;

constexpr size_t kInfoBufferSize = 260;

// What stands in the way of opening an encrypted source whose passwords
// failed, when no password could open it: a handler other than the
// Standard one, or a version or revision this system does not decrypt.
// Empty when the encryption is one this system opens.
std::string unsupported_encryption(PDFDoc* doc) {
    Object& enc = *doc->getEncryptDict();
    if (!enc.isDict()) return {};
    Object filter, v, r;
    enc.dictLookup("Filter", &filter);
    if (!filter.isName("Standard")) {
        std::string name = filter.isName() ? std::string("/") + filter.getName() : std::string("none");
        return "encryption with the security handler " + name + " is not supported";
    }
    int version = enc.dictLookup("V", &v)->isInt() ? v.getInt() : 0;
    int revision = enc.dictLookup("R", &r)->isInt() ? r.getInt() : 0;
    if (version >= 5 || revision >= 5)
        return "AES-256 encryption (revision " + std::to_string(revision) + ") is not supported";
    if (revision < 2 || version < 0 || version == 3)
        return "encryption version " + std::to_string(version) + " revision " + std::to_string(revision) +
               " is not supported";
    return {};
}

// Why an output could not be written: the system's reason (the text of the
// error number its first failed write, flush, close or rename left, such as
// "No space left on device"), or a plain statement when there is none.
std::string write_failure(DocContext* out) {
    const int err = out_error(out);
    return err ? std::strerror(err) : "the output cannot be written";
}

std::string first_diagnostic(PDFDoc* doc) {
    auto list = doc->getDiagnostics();
    return list.empty() ? std::string() : list.front().text;
}

// Copies one information text into a caller's 260-byte buffer.
void copy_info(char* buffer, const char* value) {
    if (!buffer || !value) return;
    const auto* b = reinterpret_cast<const unsigned char*>(value);
    if (b[0] == 0xFE && b[1] == 0xFF) {
        size_t n = util_utf16_length(value, SIZE_MAX);
        size_t limit = kInfoBufferSize - 2;
        if (n > limit) {
            n = limit;
            // A high surrogate without its partner is not kept.
            if (n >= 4 && b[n - 2] >= 0xD8 && b[n - 2] <= 0xDB) n -= 2;
        }
        std::memcpy(buffer, value, n);
        buffer[n] = buffer[n + 1] = 0;
        return;
    }
    size_t n = std::strlen(value);
    if (n > kInfoBufferSize - 1) n = kInfoBufferSize - 1;
    std::memcpy(buffer, value, n);
    buffer[n] = 0;
}

void replace_info(DocContext* ctx, char** field, const char* value) {
    if (!value || !*value) return;
    char* copy = util_strdup(ctx, value);
    if (!copy) return;
    doc_free(ctx, *field);
    *field = copy;
}

}  // namespace

void zorvo_paper_size(int code, int* width, int* height) {
    static const int kSizes[12][2] = {{594, 792},   {2380, 3368}, {1684, 2380}, {1190, 1684},
                                      {842, 1190},  {421, 595},   {297, 421},   {501, 709},
                                      {612, 792},   {612, 1008},  {1224, 792},  {792, 1224}};
    int w = 0, h = 0;
    if (code >= 1 && code <= 12) {
        w = kSizes[code - 1][0];
        h = kSizes[code - 1][1];
    }
    if (width) *width = w;
    if (height) *height = h;
}

// ---------------------------------------------------------------- ZorvoPdfPage

ZorvoPdfPage::ZorvoPdfPage()
    : size_code(1), width(594), height(792), items{255, nullptr, nullptr}, tail(&items), source(nullptr),
      source_page(0) {}

ZorvoPdfPage::~ZorvoPdfPage() { ClearItems(); }

void ZorvoPdfPage::ClearItems() {
    PageItem* node = items.next;
    while (node) {
        PageItem* next = node->next;
        if (node->kind == 0 && node->payload) {
            auto* t = static_cast<TextItem*>(node->payload);
            std::free(t->font_name);
            std::free(t->text);
        } else if (node->kind == 1 && node->payload) {
            auto* m = static_cast<ImageItem*>(node->payload);
            std::free(m->path);
            std::free(m->link_target);
        }
        if (node->kind == 0 || node->kind == 1) std::free(node->payload);
        delete node;
        node = next;
    }
    items.next = nullptr;
    tail = &items;
}

int ZorvoPdfPage::Width(int v) {
    int tw = 0, th = 0;
    zorvo_paper_size(size_code, &tw, &th);
    if (v >= 1) {
        if (size_code >= 1 && size_code <= 12 && height < 1) height = th;
        width = v;
        size_code = 0;
        return v;
    }
    return tw > 0 ? tw : width;
}

int ZorvoPdfPage::Height(int v) {
    int tw = 0, th = 0;
    zorvo_paper_size(size_code, &tw, &th);
    if (v >= 1) {
        if (size_code >= 1 && size_code <= 12 && width < 1) width = tw;
        height = v;
        size_code = 0;
        return v;
    }
    return th > 0 ? th : height;
}

// ------------------------------------------------------------ ZorvoPdfDocument

int zorvo_document_use_count() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_use_count;
}

bool zorvo_document_settings_exist() {
    std::lock_guard<std::mutex> hold(g_lock);
    return globalParams != nullptr;
}

ZorvoPdfDocument::ZorvoPdfDocument(int value) : creation_value(value) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_use_count == 0 && !globalParams) {
        // No configuration file is read: nothing in this system takes a
        // setting from one.
        globalParams = new GlobalParams("");
        globalParams->setupBaseFonts(nullptr);
    }
    ++g_use_count;
}

ZorvoPdfDocument::~ZorvoPdfDocument() {
    Close();
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_use_count > 0) --g_use_count;
    if (g_use_count < 1 && globalParams) {
        delete globalParams;
        globalParams = nullptr;
    }
}

int ZorvoPdfDocument::CreateOutput(const char* path) {
    if (!path || !*path || state != 0) return 0;
    diagnostic.clear();
    if (std::strlen(path) >= PATH_MAX) {
        diagnostic = std::strerror(ENAMETOOLONG);
        return 0;
    }
    errno = 0;
    DocContext* ctx = doc_new_file(path);
    if (!ctx) {
        // The system's reason when the file could not be made ("Not a
        // directory", "Permission denied", "File name too long").
        const int err = errno;
        diagnostic = err ? std::strerror(err) : "the output file cannot be created";
        return 0;
    }
    page_defaults_reset(ctx);
    engine = ctx;
    state = 1;
    return 1;
}

int ZorvoPdfDocument::OpenInput(const char* path, const char* owner_password, const char* user_password,
                                int /*unused*/) {
    if (!path || !*path || state != 0) return 0;
    diagnostic.clear();
    GString* owner = owner_password ? new GString(owner_password) : nullptr;
    GString* user = user_password ? new GString(user_password) : nullptr;
    auto* doc = new PDFDoc(new GString(path), owner, user);
    delete owner;
    delete user;
    if (!doc->isOk()) {
        int result = -1;
        if (doc->getErrorCode() == errEncrypted) {
            std::string why = unsupported_encryption(doc);
            if (why.empty()) {
                result = -2;
                diagnostic = "encrypted: the passwords do not open the file";
            } else {
                diagnostic = why;
            }
        } else {
            diagnostic = first_diagnostic(doc);
            if (diagnostic.empty()) diagnostic = "the file does not open";
        }
        delete doc;
        return result;
    }
    DocContext* mirror = import_open_mirror(doc);
    if (!mirror) {
        diagnostic = "out of memory";
        delete doc;
        return -1;
    }
    page_defaults_reset(mirror);
    xpdf = doc;
    engine = mirror;
    // Without it every check is made again for each output.
    stream_memo = new (std::nothrow) ImportStreamMemo;
    state = 2;
    return 1;
}

void ZorvoPdfDocument::Close() {
    if (state == 2) {
        // The update (when the source was drawn on) is appended before the
        // object model lets go of the file.
        const char* why = nullptr;
        last_close = import_close_mirror(engine, xpdf, &why);
        diagnostic = last_close == 1 ? "" : why ? why : "the update cannot be written";
        delete xpdf;
        delete stream_memo;
        stream_memo = nullptr;
    } else if (state == 1) {
        last_close = doc_close(engine) == 1 ? 1 : -1;
        diagnostic = last_close == 1 ? "" : write_failure(engine);
        doc_delete(engine);
    }
    engine = nullptr;
    xpdf = nullptr;
    state = 0;
}

void ZorvoPdfDocument::Abandon() {
    if (state != 1) {
        Close();
        return;
    }
    // Never committed: the work file is removed and the path not touched.
    doc_delete(engine);
    last_close = 1;
    engine = nullptr;
    state = 0;
}

ZorvoPdfPage* ZorvoPdfDocument::GetPage(int page_number) {
    if (state != 2 || !xpdf || page_number < 1 || page_number > PageCount()) return nullptr;
    Page* p = xpdf->getCatalog()->getPage(page_number);
    if (!p) return nullptr;
    const PDFRectangle* box = p->getCropBox();
    double w = std::floor(box->x2 - box->x1 + 0.5);
    double h = std::floor(box->y2 - box->y1 + 0.5);
    auto to_int = [](double v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v); };
    rotation = p->getRotate();
    width = to_int(w);
    height = to_int(h);
    if (rotation == 90 || rotation == 270) std::swap(width, height);
    page.ClearItems();
    page.size_code = 0;
    page.width = width;
    page.height = height;
    page.source = this;
    page.source_page = page_number;
    return &page;
}

int ZorvoPdfDocument::CopyPage(DocContext* out, ZorvoPdfPage* p) {
    if (!p || !p->source || p->source->state != 2 || !p->source->xpdf) return 0;
    PDFDoc* src = p->source->xpdf;
    GString* name = src->getFileName();
    // A page that fails is taken back whole by the copy: the output stays
    // as it was before the call.
    const char* why = nullptr;
    int copied =
        import_copy_page(out, src, name ? name->getCString() : "", p->source_page, p->source->stream_memo, &why);
    // A page read from a file that changed meanwhile may be another
    // version's page, or a broken one: the copy refuses it.
    if (!copied && src->sourceChanged()) {
        diagnostic = "the source changed while it was read";
        return 0;
    }
    if (!copied) {
        diagnostic = out && out_failed(out) ? write_failure(out)
                                            : "page " + std::to_string(p->source_page) +
                                                  " of the source cannot be read whole (the file is damaged" +
                                                  (why ? std::string(": ") + why : std::string()) + ")";
    }
    return copied;
}

bool ZorvoPdfDocument::OutputFailed() const { return state == 1 && engine && out_failed(engine); }

int ZorvoPdfDocument::PageCount() const {
    if (state != 2 || !xpdf || !xpdf->getCatalog()) return 0;
    return xpdf->getNumPages();
}

int ZorvoPdfDocument::SetInfo(const char* title, const char* subject, const char* author, const char* keywords,
                              const char* creator, const char* producer) {
    if (!engine) return 0;
    DocInfo& in = engine->info;
    replace_info(engine, &in.title, title);
    replace_info(engine, &in.subject, subject);
    replace_info(engine, &in.author, author);
    replace_info(engine, &in.keywords, keywords);
    replace_info(engine, &in.creator, creator);
    replace_info(engine, &in.producer, producer);
    return 1;
}

int ZorvoPdfDocument::GetInfo(char* title, char* subject, char* author, char* keywords, char* creator,
                              char* producer) const {
    if (!engine) return 0;
    const DocInfo& in = engine->info;
    copy_info(title, in.title);
    copy_info(subject, in.subject);
    copy_info(author, in.author);
    copy_info(keywords, in.keywords);
    copy_info(creator, in.creator);
    copy_info(producer, in.producer);
    return 1;
}

int ZorvoPdfDocument::SetOption(int key, void* value, int flag) {
    if (!engine || key != kOptionCopyEncryption) return 0;
    if (!value) return 1;
    auto* source = static_cast<ZorvoPdfDocument*>(value);
    if (state != 1 || source->state != 2 || !source->xpdf) return 0;
    return import_copy_encryption(engine, source->xpdf, flag);
}
