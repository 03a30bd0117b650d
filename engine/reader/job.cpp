// job: handle table, creators, option setter and small helpers of the job
// interface (see job.h).  Failure values are those of job.h; nothing here
// prints or throws.
#include "engine/reader/job.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/outline.h"
#include "engine/reader/job_settings.h"
#include "engine/reader/reader.h"
#include "engine/reader/rewrite.h"
#include "platform/platform.h"

namespace {

// The process-wide handle table; entry 0 is never used.
DocContext* g_handles[JOB_MAX_HANDLES + 1];

// First bytes of the image files the page-building operations accept.
struct ImageMagic {
    // Leading bytes a file must start with; only the first length of them are compared.
    unsigned char bytes[4];
    int length;
    // Value job_image_type returns on a match; 0 there means no match.
    int type;
};
// Filled on first use by job_init_image_magics; each function here that reads it calls that first.
ImageMagic g_magics[5];
bool g_magics_ready = false;

struct Base14 {
    int code;
    const char* name;
};
// Codes group families by hundreds (100s Times, 200s Courier, 300s Helvetica), with the units
// digit picking regular, bold, italic or oblique, or both; 400 and 500 name single faces.
// job_base14_name maps a code to its name, job_base14_code a name to its code.
constexpr Base14 kBase14[] = {
    {100, "Times-Roman"},    {101, "Times-Bold"},         {102, "Times-Italic"},
    {103, "Times-BoldItalic"}, {200, "Courier"},          {201, "Courier-Bold"},
    {202, "Courier-Oblique"}, {203, "Courier-BoldOblique"}, {300, "Helvetica"},
    {301, "Helvetica-Bold"}, {302, "Helvetica-Oblique"}, {303, "Helvetica-BoldOblique"},
    {400, "Symbol"},         {500, "ZapfDingbats"},
};

// Copies text into a fixed field of size bytes, cut to size - 1 characters.
void copy_cut(char* field, size_t size, const char* text)
{
    // A null text gives an empty field; size must be at least 1, since size - 1 is the longest
    // text kept. Example: "Helvetica-Bold" copied into an 8-byte field keeps "Helveti".
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// Null and "" both count as empty, so callers need no separate null check.
bool empty(const char* s) { return !s || !*s; }

bool equals_ignore_case(const char* a, const char* b)
{
    // Compares without regard to case; a null on either side never matches.
    return a && b && util_stricmp(a, b) == 0;
}

bool starts_with_per(const char* s)
{
    // The space is part of the prefix: "Per 2" matches, "period" does not.
    return s && util_strnicmp(s, "per ", 4) == 0;
}

// Only digits, ",", "-" and ";".
bool is_plain_range_text(const char* s)
{
    // An empty string passes because the loop never runs; the callers reject empty text before
    // calling.
    if (!s) return false;
    for (; *s; ++s) {
        char c = *s;
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == ';')) return false;
    }
    return true;
}

// Locale-independent decimal value of a text (0 for null or no number).
float decimal_value(const char* s)
{
    if (!s) return 0;
    while (*s == ' ' || *s == '\t') ++s;
    double v = 0;
    const char* end = s + std::strlen(s);
    // from_chars accepts neither leading blanks nor a '+', so both are skipped by hand before
    // parsing; it also ignores the locale, so "2.5" reads the same everywhere.
    if (*s == '+') ++s;
    // Parsing stops at the first character that is not part of a number: "12.5mm" gives 12.5,
    // while "mm" fails and gives 0.
    auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc()) return 0;
    return static_cast<float>(v);
}

int mode_of(const DocContext* ctx) { return ctx->mode; }

char* dup_text(DocContext* ctx, const char* text)
{
    // text must not be null; the copy comes from the document's allocator, is freed with doc_free,
    // and is null when allocation fails.
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Ends an open page of the job's own document: its pending bookmark becomes
// an outline entry, then the page ends.
void end_open_page(DocContext* ctx)
{
    PageDefaults& j = ctx->page_defaults;
    if (!j.page_open) return;
    // The bookmark is added before doc_end_page so that the outline entry is made while its page
    // is still open.
    if (j.bookmark[0]) outline_add(ctx, j.bookmark, 0, 1);
    doc_end_page(ctx);
    // Cleared so that the next page does not inherit this page's bookmark.
    j.bookmark[0] = '\0';
    j.page_open = 0;
    j.page_begun_by = 0;
}

// Registers a new context or deletes it; the handle or 0.
int register_or_delete(DocContext* ctx)
{
    // When the table is full the context is deleted here, so the caller owns nothing when 0 comes
    // back.
    int h = job_handle_add(ctx);
    if (h == 0) doc_delete(ctx);
    return h;
}

int create_output(const char* name, int compatibility, int mode)
{
    job_init_image_magics();
    // The name must be non-empty, no longer than PLAT_PATH_MAX, and not already a file or input
    // name of a live job.
    if (empty(name) || std::strlen(name) > PLAT_PATH_MAX) return 0;
    if (!job_name_is_free(name)) return 0;
    // A compatibility of 0 leaves the version to doc_new_file.
    DocContext* ctx = compatibility ? doc_new_file_version(name, compatibility) : doc_new_file(name);
    if (!ctx) return 0;
    ctx->mode = mode;
    int h = register_or_delete(ctx);
    // Defaults are reset only for a registered context; keep_page 0 also sets the page size to 594
    // by 792.
    if (h) job_reset_defaults(ctx, 0);
    return h;
}

int set_page_size(DocContext* ctx, intptr_t a, intptr_t b, const char* s2)
{
    float w = 0, h = 0;
    static const float kSizes[6][2] = {{842, 1190}, {594, 792}, {421, 595}, {501, 709}, {612, 792}, {612, 1008}};
    // a equal to b in 1..6 picks a preset pair (a = b = 2 gives 594 by 792). Otherwise both values
    // are taken as width and height, each within 10..14399. Anything else is refused, and no page
    // begins.
    if (a == b && a >= 1 && a <= 6) {
        w = kSizes[a - 1][0];
        h = kSizes[a - 1][1];
    } else if (a >= 10 && a <= 14399 && b >= 10 && b <= 14399) {
        w = static_cast<float>(a);
        h = static_cast<float>(b);
    } else {
        return 0;
    }
    PageDefaults& j = ctx->page_defaults;
    j.page_width = w;
    j.page_height = h;
    // An open page is ended first, its bookmark written, before the new one begins.
    end_open_page(ctx);
    doc_begin_page(ctx, w, h);
    // A page the job begins has its box at the origin (an overlay drawn on
    // a rewritten file's page before it may have moved it).
    j.page_box_left = 0;
    j.page_box_bottom = 0;
    j.page_open = 1;
    // 2 records that this option began the page; end_open_page and the page option with 0,0 set it
    // back to 0.
    j.page_begun_by = 2;
    // keep_page 1 keeps the size just set while font, margins and image settings return to their
    // defaults. Unless s2 is "NoTextPos", the text start is then the left margin and the page
    // height less the top margin: with the defaults on a 594 by 792 page it is (64, 728).
    job_reset_defaults(ctx, 1);
    // Text shown without a position of its own starts at the margins.
    if (!s2 || util_stricmp(s2, "NoTextPos") != 0)
        doc_set_text_position(ctx, static_cast<float>(j.margin_left), h - static_cast<float>(j.margin_top));
    return 1;
}

int set_open_settings(DocContext* ctx, intptr_t a, intptr_t b)
{
    // Bits in ascending order; a later bit of the same group wins.
    static const struct {
        intptr_t bit;
        int group;  // 0 page mode, 1 open action, 2 viewer preference
        int value;
    } kBits[] = {
        {0x1, 0, 1},     {0x2, 0, 2},     {0x4, 0, 3},     {0x8, 0, 4},
        {0x40, 1, 1},    {0x80, 1, 2},    {0x100, 1, 3},   {0x200, 1, 4},
        {0x1000, 2, 0},  {0x2000, 2, 0},  {0x4000, 2, 0},  {0x8000, 2, 0},
        {0x10000, 2, 0}, {0x20000, 2, 0},
    };
    // Example: a = 0x3 sets open_mode 1 and then 2, leaving 2; a = 0x1040 sets open_mode 1 and
    // open_action 1. Viewer-preference bits are ORed in and never cleared here.
    for (const auto& e : kBits) {
        if (!(a & e.bit)) continue;
        if (e.group == 0) ctx->open_mode = static_cast<uint8_t>(e.value);
        else if (e.group == 1) ctx->open_action = static_cast<uint8_t>(e.value);
        else ctx->viewer_prefs |= static_cast<uint32_t>(e.bit);
    }
    // A page number outside 1..INT32_MAX falls back to 1.
    ctx->open_action_page = b > 0 && b <= INT32_MAX ? static_cast<int32_t>(b) : 1;
    return 1;
}

int set_encryption(DocContext* ctx, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    // All four arguments empty switch encryption off through crypt_enable with enable 0.
    if (a == 0 && b == 0 && !s1 && !s2) {
        crypt_enable(ctx, 0, 0, 5, nullptr, nullptr);
        return 1;
    }
    // An a of 5 or 40 gives a key length of 5; every other a gives 16.
    int key_length = (a == 5 || a == 40) ? 5 : 16;
    int32_t mask = 0;
    // Each bit of b adds a fixed set of permission bits; b = 7 sets bits 3, 4, 5, 6, 9, 10, 11 and
    // 12. Each bit number appears once, which the addition in job_permission_bit needs.
    if (b & 1) {
        job_permission_bit(&mask, 3);
        job_permission_bit(&mask, 12);
    }
    if (b & 2) {
        job_permission_bit(&mask, 5);
        job_permission_bit(&mask, 10);
    }
    if (b & 4) {
        job_permission_bit(&mask, 4);
        job_permission_bit(&mask, 6);
        job_permission_bit(&mask, 9);
        job_permission_bit(&mask, 11);
    }
    char owner[33];
    char user[33];
    // Passwords longer than 32 characters are cut to 32; null gives an empty password.
    copy_cut(owner, sizeof owner, s1);
    copy_cut(user, sizeof user, s2);
    int r = crypt_enable(ctx, 1, mask, key_length, owner, user);
    // The stack copies are wiped whatever crypt_enable returned.
    std::memset(owner, 0, sizeof owner);
    std::memset(user, 0, sizeof user);
    // Encryption that could not be switched on is reported, never lost.
    return r == 1 ? 1 : 0;
}

int set_compression(DocContext* ctx, intptr_t kind, const char* name)
{
    static const char* const kKind1[] = {"lzw", "zip", "g3", "g4"};
    static const char* const kKind23[] = {"lzw", "zip", "packbits", "jpeg"};
    // A kind outside 1..3 names no slot and is accepted without effect; within that range a null
    // name is refused.
    if (kind < 1 || kind > 3) return 1;
    if (!name) return 0;
    const char* stored = nullptr;
    // Slot 1 accepts lzw, zip, g3 and g4; slots 2 and 3 accept lzw, zip, packbits and jpeg, with
    // "jpg" taken as "jpeg". The table's lower-case spelling is stored, so "ZIP" is kept as "zip".
    if (kind == 1) {
        for (const char* n : kKind1)
            if (equals_ignore_case(name, n)) stored = n;
    } else {
        for (const char* n : kKind23)
            if (equals_ignore_case(name, n)) stored = n;
        if (equals_ignore_case(name, "jpg")) stored = "jpeg";
    }
    if (!stored) return 0;
    copy_cut(ctx->page_defaults.compression[kind - 1], PAGE_COMPRESSION_SIZE, stored);
    return 1;
}

int set_split(DocContext* ctx, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    // Only a job opened as a source can be split.
    if (mode_of(ctx) != JOB_MODE_SOURCE) return 0;
    JobSettings* record = job_settings(ctx);
    if (!record) return 0;
    JobSettings& j = *record;
    char* range = nullptr;
    // a = 1 with b = 1, and a = 2 or 3, take no range text. a = 1 with b = 2 needs a "per " text
    // or plain range text, which is copied before any setting changes.
    if (a == 1 && b == 1) {
    } else if (a == 1 && b == 2) {
        if (empty(s1) || !(starts_with_per(s1) || is_plain_range_text(s1))) return 0;
        range = dup_text(ctx, s1);
        if (!range) return 0;
    } else if (a == 2 || a == 3) {
    } else {
        return 0;
    }
    // The output prefix: s2, else the input name without a 4-character extension.
    char* prefix = nullptr;
    if (!empty(s2)) {
        prefix = dup_text(ctx, s2);
    } else {
        const char* input = ctx->rd.input_name ? ctx->rd.input_name : "";
        prefix = dup_text(ctx, input);
        size_t n = prefix ? std::strlen(prefix) : 0;
        // Only a dot at the fourth character from the end is cut: "book.pdf" gives "book", while
        // "scan.tiff" stays whole.
        if (n >= 4 && prefix[n - 4] == '.') prefix[n - 4] = '\0';
    }
    // If the prefix cannot be copied, the range copy is freed and the earlier split settings stay
    // as they were.
    if (!prefix) {
        doc_free(ctx, range);
        return 0;
    }
    // The old texts are freed only here, after both new copies exist, so a refused call never
    // leaves the settings half changed.
    j.split_type = static_cast<int32_t>(a);
    j.split_sub = static_cast<int32_t>(b);
    doc_free(ctx, j.range_text);
    j.range_text = range;
    doc_free(ctx, j.output_prefix);
    j.output_prefix = prefix;
    return 1;
}

int set_merge_input(DocContext* ctx, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    if (mode_of(ctx) != JOB_MODE_MERGE_OUTPUT) return 0;
    // a = 1 removes the input numbered b; a b outside 1..INT32_MAX is ignored, but the call still
    // succeeds.
    if (a == 1) {
        if (b >= 1 && b <= INT32_MAX) merge_remove_input(ctx, static_cast<int>(b));
        return 1;
    }
    if (empty(s1)) return 0;
    // An empty range text or "all pages" in any case adds the whole input; a plain range text is
    // passed on as it is.
    if (empty(s2) || equals_ignore_case(s2, "all pages")) return merge_add_input(ctx, s1, nullptr);
    if (is_plain_range_text(s2)) return merge_add_input(ctx, s1, s2);
    // A refused range text still names an input: it is kept, marked refused,
    // so that the run reports it at its place instead of losing it.  The
    // option itself still says it was refused.
    merge_add_refused_input(ctx, s1, s2);
    return 0;
}

// The run hooks of a source or merge: progress callback, log path, cancel
// flag and input passwords.
int set_run_option(DocContext* ctx, int code, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    JobSettings* j = job_settings(ctx);
    if (!j) return 0;
    switch (code) {
    case JOB_OPT_PROGRESS:
        // A zero callback is refused; progress_user stores the raw value b.
        if (a == 0) return 0;
        j->progress = reinterpret_cast<JobProgressFn>(a);
        j->progress_user = b;
        return 1;
    case JOB_OPT_LOG_PATH: {
        // An empty path is refused and the earlier one kept; otherwise the path is copied into the
        // document's memory.
        if (empty(s1)) return 0;
        char* copy = dup_text(ctx, s1);
        if (!copy) return 0;
        doc_free(ctx, j->log_path);
        j->log_path = copy;
        return 1;
    }
    case JOB_OPT_CANCEL:
        // a is taken as the address of the caller's flag; 0 stores a null pointer.
        j->cancel = reinterpret_cast<int*>(a);
        return 1;
    case JOB_OPT_PASSWORDS:
        // Each password is cut to JOB_PASSWORD_SIZE - 1 characters; null gives an empty one.
        copy_cut(j->password1, JOB_PASSWORD_SIZE, s1);
        copy_cut(j->password2, JOB_PASSWORD_SIZE, s2);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// ---- handle table ---------------------------------------------------------

int job_handle_add(DocContext* ctx)
{
    if (!ctx) return 0;
    // The first free slot from 1 up is taken, so a freed handle number is reused by the next job;
    // 0 means the table is full.
    for (int h = 1; h <= JOB_MAX_HANDLES; ++h) {
        if (!g_handles[h]) {
            g_handles[h] = ctx;
            return h;
        }
    }
    return 0;
}

DocContext* job_handle_lookup(int handle)
{
    // Numbers outside 1..JOB_MAX_HANDLES give null, so 0 is never a valid handle.
    if (handle < 1 || handle > JOB_MAX_HANDLES) return nullptr;
    return g_handles[handle];
}

int job_handle_free(int handle)
{
    if (handle < 1 || handle > JOB_MAX_HANDLES) return 0;
    // Only the slot is cleared: the context stays alive and the caller deletes it, as
    // job_open_source does after a failed setup.
    g_handles[handle] = nullptr;
    return 1;
}

int job_handle_of(const DocContext* ctx)
{
    // Searches the slots in order for the one holding ctx; 0 when it is not registered.
    if (!ctx) return 0;
    for (int h = 1; h <= JOB_MAX_HANDLES; ++h)
        if (g_handles[h] == ctx) return h;
    return 0;
}

// ---- creators -------------------------------------------------------------

void job_init_image_magics()
{
    // Runs once; every later call returns at once.
    if (g_magics_ready) return;
    // Both two-byte orders map to type 1; job_get_value probes page counts only for type 1 files.
    g_magics[0] = {{'I', 'I'}, 2, 1};
    g_magics[1] = {{'M', 'M'}, 2, 1};
    g_magics[2] = {{0xFF, 0xD8}, 2, 2};
    g_magics[3] = {{'G', 'I', 'F'}, 3, 3};
    g_magics[4] = {{0x89, 'P', 'N', 'G'}, 4, 4};
    g_magics_ready = true;
}

int job_name_is_free(const char* name)
{
    // A null name counts as free.
    if (!name) return 1;
    for (int h = 1; h <= JOB_MAX_HANDLES; ++h) {
        const DocContext* ctx = g_handles[h];
        if (!ctx) continue;
        // A name is taken when a live job writes it or reads it, so one file cannot be an output
        // and an input of open jobs at once.
        if (ctx->file_name && std::strcmp(ctx->file_name, name) == 0) return 0;
        if (ctx->rd.input_name && std::strcmp(ctx->rd.input_name, name) == 0) return 0;
    }
    return 1;
}

int job_create_document(const char* name)
{
    return create_output(name, 0, JOB_MODE_NEW);
}

int job_create_document_version(const char* name, int version)
{
    // Version 1 gives 13, 3 gives 15 and any other value 14, the same values the compatibility
    // option sets as 12 + a.
    int compatibility = version == 1 ? 13 : version == 3 ? 15 : 14;
    return create_output(name, compatibility, JOB_MODE_NEW);
}

int job_open_source(const char* name, const char* copy_name, int temp_copy)
{
    job_init_image_magics();
    // An empty name gives 0 rather than JOB_OPEN_FAILED; a name longer than PLAT_PATH_MAX gives
    // JOB_OPEN_FAILED.
    if (empty(name)) return 0;
    if (std::strlen(name) > PLAT_PATH_MAX) return JOB_OPEN_FAILED;
    int result = JOB_OPEN_FAILED;
    DocContext* ctx = reader_new_source(name, copy_name, 0, &result);
    // Every reader failure other than JOB_BAD_VERSION is reported as JOB_OPEN_FAILED.
    if (!ctx) return result == JOB_BAD_VERSION ? JOB_BAD_VERSION : JOB_OPEN_FAILED;
    int h = job_handle_add(ctx);
    if (h == 0) {
        doc_close_delete(ctx);
        return JOB_OPEN_FAILED;
    }
    job_reset_defaults(ctx, 0);
    // temp_copy needs the job settings record. When the record cannot be had, the slot is freed
    // before the context is deleted, so no handle points at a deleted context.
    if (temp_copy) {
        JobSettings* j = job_settings(ctx);
        if (!j) {
            job_handle_free(h);
            doc_close_delete(ctx);
            return JOB_OPEN_FAILED;
        }
        j->temp_copy = 1;
    }
    return h;
}

namespace {

// Why the last rewrite open of this thread failed.
thread_local const char* g_open_detail = nullptr;

// Shared road of the two rewrite openers.
int open_for_rewrite(const char* name, const char* owner_password, const char* user_password)
{
    job_init_image_magics();
    // Cleared on entry, so a successful open leaves null and an old reason never outlives the next
    // attempt. Being thread_local, the reason belongs to the calling thread.
    g_open_detail = nullptr;
    auto refused = [](int code, const char* why) {
        g_open_detail = why;
        return code;
    };
    if (empty(name)) return refused(JOB_PARAMETER_ERROR, "no file name");
    if (std::strlen(name) > PLAT_PATH_MAX) return refused(JOB_PARAMETER_ERROR, "file name too long");
    // A file already open in another job is refused before the reader touches it.
    if (!job_name_is_free(name)) return refused(JOB_PARAMETER_ERROR, "the file is already open in another job");
    DocContext* ctx = reader_new_for_rewrite_passwords(name, owner_password, user_password);
    // The file could not be opened, read, accepted (header, cross-reference
    // data), decrypted with the passwords given or prepared for a whole
    // replacement: it is left untouched.
    if (!ctx) return refused(JOB_OPEN_FAILED, reader_rewrite_refusal());
    // When the table is full, register_or_delete has already deleted the context, and the detail
    // says no handle is free.
    int h = register_or_delete(ctx);
    if (h) job_reset_defaults(ctx, 0);
    else g_open_detail = "no job handle is free";
    return h;
}

// The hooks are atomic so that they may be installed from another thread; job_get_value loads each
// one once per call.
std::atomic<JobImageProbeFn> g_image_probe{nullptr};
std::atomic<JobTextExtentFn> g_text_extent{nullptr};

// Stores a value through an optional out address (1000 or less: not given).
void put_out(intptr_t address, int value)
{
    // Small values are never written through, so callers pass 0 for an output they do not want.
    if (address > 1000) *reinterpret_cast<int*>(address) = value;
}

}  // namespace

const char* job_open_failure_detail()
{
    return g_open_detail;
}

int job_open_for_rewrite(const char* name)
{
    return open_for_rewrite(name, nullptr, nullptr);
}

int job_open_for_rewrite_passwords(const char* name, const char* owner_password, const char* user_password)
{
    return open_for_rewrite(name, owner_password, user_password);
}

void job_set_image_probe(JobImageProbeFn probe)
{
    g_image_probe.store(probe);
}

void job_set_text_extent(JobTextExtentFn measurer)
{
    g_text_extent.store(measurer);
}

int job_get_value(int handle, int code, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    DocContext* ctx = job_handle_lookup(handle);
    if (!ctx) return 0;
    PageDefaults& j = ctx->page_defaults;
    const JobImageProbeFn probe = g_image_probe.load();
    switch (code) {
    case 201: {
        // A count that cannot be read counts as one page.
        int32_t count = 0;
        // Only type 1 files are probed. A missing hook, another type, a failed probe and a count
        // of 0 all give 1.
        if (probe && !empty(s1) && job_image_type(s1) == 1 && probe(ctx, s1, 1, 0, JOB_PROBE_PAGES, &count, nullptr) &&
            count > 0)
            return count;
        return 1;
    }
    case 202:
    case 203:
    case 204:
    case 205: {
        int type = empty(s1) ? 0 : job_image_type(s1);
        if (!type || !probe) return 0;
        // The frame number is read from s2 as decimal text, "3" giving 3; without s2 it is 0.
        int frame = s2 ? static_cast<int>(decimal_value(s2)) : 0;
        int32_t x = 0, y = 0;
        // Codes 202 and 203 ask for the size, 204 and 205 for the resolution. Both values go to
        // the out addresses; even codes return x and odd codes return y.
        int which = code <= 203 ? JOB_PROBE_SIZE : JOB_PROBE_RESOLUTION;
        if (!probe(ctx, s1, type, frame, which, &x, &y)) return 0;
        put_out(a, x);
        put_out(b, y);
        return code == 202 || code == 204 ? x : y;
    }
    case 206:
        // The pages read from the source plus the pages the job itself added.
        return ctx->rd.page_count + ctx->page_count;
    case 209: {
        // The page size is truncated to whole numbers; s1 "height" in any case returns the height,
        // anything else the width.
        int w = static_cast<int>(j.page_width), h = static_cast<int>(j.page_height);
        put_out(a, w);
        put_out(b, h);
        return s1 && util_stricmp(s1, "height") == 0 ? h : w;
    }
    case 210:
        if (a < 1 || a > 3) return 0;
        // a selects compression slot 1..3, and s1 is copied in without the name check
        // set_compression makes.
        copy_cut(j.compression[a - 1], PAGE_COMPRESSION_SIZE, s1 ? s1 : "");
        return 1;
    case 212:
    case 213:
    case 214: {
        // Codes 212..214 read get_values 0..2, which the GET_VALUE options set.
        int v = j.get_values[code - 212];
        put_out(a, v);
        return v;
    }
    case 215:
        put_out(a, j.image_first_frame);
        put_out(b, j.image_frame_count);
        return 1;
    case 250:
    case 251:
    {
        const JobTextExtentFn measure = g_text_extent.load();
        // The value comes from the installed hook; without one the result is 0.
        return measure ? measure(ctx, code, a, b, s1) : 0;
    }
    default:
        return 0;
    }
}

int job_decrypt_to_temp(const char*, const char*, const char*, const char*)
{
    return 0;
}

namespace {

// Shared road of the two split openers: an encrypted source is offered to the
// decryption hook (which makes no copy) and otherwise opened as it is.
int open_split_source(const char* name, const char* const* passwords, int tries)
{
    // The opener lowers its priority and yields briefly before opening.
    plat_set_idle_priority();
    plat_sleep_ms(1);
    if (reader_is_encrypted(name)) {
        // A file of that name in the shared temporary folder is not ours
        // (the decryption hook makes no copy): it is never deleted.
        std::string temp = plat_temp_dir() + "smtemp.pdf";
        // passwords holds pairs: try i passes passwords[2i] and passwords[2i+1], and the first try
        // that succeeds opens the source with the temporary copy.
        for (int i = 0; i < tries; ++i) {
            if (job_decrypt_to_temp(name, temp.c_str(), passwords[2 * i], passwords[2 * i + 1]))
                return job_open_source(name, temp.c_str(), 1);
        }
    }
    // An unencrypted source, or one no try decrypted, is opened as it is.
    return job_open_source(name, nullptr, 0);
}

}  // namespace

int split_open_source(const char* name)
{
    if (!name) return 0;
    job_init_image_magics();
    const char* const none[2] = {nullptr, nullptr};
    return open_split_source(name, none, 1);
}

int split_open_source_passwords(const char* name, const char* password1, const char* password2)
{
    // A null name gives JOB_OPEN_FAILED here, where split_open_source gives 0.
    if (!name) return JOB_OPEN_FAILED;
    job_init_image_magics();
    // Three tries: no passwords, then password1 and password2, then the two swapped.
    const char* const tries[6] = {nullptr, nullptr, password1, password2, password2, password1};
    return open_split_source(name, tries, 3);
}

int merge_create_document(const char* name)
{
    plat_set_idle_priority();
    plat_sleep_ms(1);
    // The output is created in merge mode, the mode set_merge_input requires.
    return create_output(name, 0, JOB_MODE_MERGE_OUTPUT);
}

int job_probe_page_count(const char* name, int* out)
{
    job_init_image_magics();
    if (out) *out = 0;
    if (empty(name)) return 0;
    int result = 0;
    // The 1 asks reader_new_source for a probing open; the context is closed again as soon as the
    // count is read.
    DocContext* ctx = reader_new_source(name, nullptr, 1, &result);
    if (!ctx) return 0;
    int pages = ctx->rd.page_count;
    doc_close_delete(ctx);
    // A count below 1 is reported as 0, the same as a file that cannot be opened.
    return pages > 0 ? pages : 0;
}

// ---- options --------------------------------------------------------------

int job_set_option(int handle, int code, intptr_t a, intptr_t b, const char* s1, const char* s2)
{
    DocContext* ctx = job_handle_lookup(handle);
    if (!ctx) return 0;
    PageDefaults& j = ctx->page_defaults;
    const bool rewrite = mode_of(ctx) == JOB_MODE_REWRITE;
    const int mode = mode_of(ctx);
    switch (code) {
    case JOB_OPT_IMAGE_FRAMES:
        // Two positive values set first frame a and count b; 0,0 goes back to frame 1 with count
        // 0. Any other pair is refused and the setting kept.
        if (a > 0 && b > 0 && a <= INT32_MAX && b <= INT32_MAX) {
            j.image_first_frame = static_cast<int32_t>(a);
            j.image_frame_count = static_cast<int32_t>(b);
            return 1;
        }
        if (a == 0 && b == 0) {
            j.image_first_frame = 1;
            j.image_frame_count = 0;
            return 1;
        }
        return 0;
    case JOB_OPT_IMAGE_PLACEMENT:
        j.image_x = static_cast<int32_t>(a);
        j.image_y = static_cast<int32_t>(b);
        // Width and height come from decimal text, "12.5" giving 12.5 and unreadable text 0.
        j.image_width = decimal_value(s1);
        j.image_height = decimal_value(s2);
        return 1;
    case JOB_OPT_ENCRYPTION:
        // Split and merge outputs are raw copies of source objects whose
        // strings and streams the copier cannot encrypt: an "encrypted"
        // output would be unreadable, so the option is refused there.
        if (rewrite || mode_of(ctx) == JOB_MODE_SOURCE || mode_of(ctx) == JOB_MODE_MERGE_OUTPUT) return 0;
        return set_encryption(ctx, a, b, s1, s2);
    case JOB_OPT_TEXT_FONT: {
        char name[PAGE_FONT_NAME_SIZE];
        // a = 1 takes s1 as the font name; otherwise a is a base-14 code, so 301 gives
        // "Helvetica-Bold". Codes 2 and 3, values beyond int, unknown codes and a = 1 with a null
        // s1 all give "Times-Roman".
        if (a == 1 && s1) copy_cut(name, sizeof name, s1);
        else if (a == 2 || a == 3 || a < INT32_MIN || a > INT32_MAX ||
                 !job_base14_name(name, static_cast<int>(a)))
            copy_cut(name, sizeof name, "Times-Roman");
        std::memcpy(j.font_name, name, sizeof name);
        // The size changes only for a positive b, so b = 0 changes just the font.
        if (b > 0) j.font_size = static_cast<float>(b);
        return 1;
    }
    case JOB_OPT_NOP_107:
    case JOB_OPT_NOP_108:
        return 1;
    case JOB_OPT_PAGE:
        // Only a document the job writes has pages to begin or end (a file
        // opened for rewriting gets them in its update).
        if (mode != JOB_MODE_NEW && mode != JOB_MODE_MERGE_OUTPUT && mode != JOB_MODE_REWRITE) return 0;
        // a = b = 0 ends the open page and resets the defaults while keeping the page size; any
        // other pair begins a new page through set_page_size.
        if (a == 0 && b == 0) {
            end_open_page(ctx);
            job_reset_defaults(ctx, 1);
            j.page_open = 0;
            j.page_begun_by = 0;
            return 1;
        }
        return set_page_size(ctx, a, b, s2);
    case JOB_OPT_BOOKMARK:
        if (rewrite || empty(s1)) return 0;
        // The bookmark waits in the defaults and becomes an outline entry when the open page ends.
        copy_cut(j.bookmark, PAGE_BOOKMARK_SIZE, s1);
        return 1;
    case JOB_OPT_PRODUCER:
        // The information setter leaves the Producer alone; this option is
        // the one way to set it.
        if (!empty(s1)) {
            char* copy = dup_text(ctx, s1);
            if (copy) {
                doc_free(ctx, ctx->info.producer);
                ctx->info.producer = copy;
            }
        }
        return 0;
    case JOB_OPT_IMAGE_MASK:
        // Only 0..100 is stored; other values are refused and the earlier mask kept.
        if (a < 0 || a > 100) return 0;
        j.image_mask = static_cast<int32_t>(a);
        return 1;
    case JOB_OPT_OPEN_SETTINGS:
        return set_open_settings(ctx, a, b);
    case JOB_OPT_ROTATION:
        // The angle is snapped to the nearest quarter turn: 100 gives 90, 200 gives 180, 300 gives
        // 270. 0..45, 316 and up, and negative angles give 0.
        j.rotation = a >= 46 && a <= 135 ? 90 : a >= 136 && a <= 225 ? 180 : a >= 226 && a <= 315 ? 270 : 0;
        return 1;
    case JOB_OPT_COMPRESSION:
        return set_compression(ctx, a, s1);
    case JOB_OPT_CLEAR_COMPRESSION:
        // Every slot is emptied, for all three kinds.
        for (auto& c : j.compression) c[0] = '\0';
        return 1;
    case JOB_OPT_COMPATIBILITY:
        // a = 1, 2, 3 gives 13, 14, 15; other values are accepted and leave the setting as it is.
        if (a >= 1 && a <= 3) ctx->compatibility = static_cast<int32_t>(12 + a);
        return 1;
    case JOB_OPT_GET_VALUE_1:
        // Any a of 1 or more is stored as 1, anything else as 0.
        j.get_values[0] = a >= 1 ? 1 : 0;
        return 1;
    case JOB_OPT_GET_VALUE_2:
        j.get_values[1] = a >= 1 ? 1 : 0;
        return 1;
    case JOB_OPT_GET_VALUE_3:
        j.get_values[2] = static_cast<int32_t>(a);
        return 0;
    case JOB_OPT_SPLIT:
        return set_split(ctx, a, b, s1, s2);
    case JOB_OPT_MERGE_INPUT:
        return set_merge_input(ctx, a, b, s1, s2);
    case JOB_OPT_PROGRESS:
    case JOB_OPT_LOG_PATH:
    case JOB_OPT_CANCEL:
    case JOB_OPT_PASSWORDS:
        // The run hooks exist only for sources and merge outputs; other jobs refuse them.
        if (mode != JOB_MODE_SOURCE && mode != JOB_MODE_MERGE_OUTPUT) return 0;
        return set_run_option(ctx, code, a, b, s1, s2);
    default:
        return 0;
    }
}

int job_set_info(int handle, const char* title, const char* subject, const char* author,
                 const char* keywords, const char* creator)
{
    DocContext* ctx = job_handle_lookup(handle);
    if (!ctx) return 0;
    const struct {
        const char* key;
        const char* value;
    } entries[] = {{"Title", title}, {"Subject", subject}, {"Author", author}, {"Keywords", keywords},
                   {"Creator", creator}};
    // Null or empty values are skipped, so an entry set earlier keeps its value.
    for (const auto& e : entries)
        if (!empty(e.value)) info_set(ctx, e.key, e.value);
    return 1;
}

// ---- tables and small helpers ---------------------------------------------

int job_base14_name(char* buffer, int code)
{
    for (const auto& f : kBase14) {
        if (f.code == code) {
            // A null buffer only tests whether the code is known.
            if (buffer) copy_cut(buffer, PAGE_FONT_NAME_SIZE, f.name);
            return 1;
        }
    }
    return 0;
}

int job_base14_code(const char* name)
{
    if (!name) return 0;
    // Matched without regard to case; an unknown name gives 0.
    for (const auto& f : kBase14)
        if (util_stricmp(name, f.name) == 0) return f.code;
    return 0;
}

int job_image_type(const char* name)
{
    job_init_image_magics();
    if (empty(name)) return 0;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return 0;
    unsigned char head[10] = {};
    // Up to 10 bytes are read, so a short file can still match any signature no longer than what
    // was read.
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    for (const auto& m : g_magics) {
        // The first entry that matches wins.
        if (n >= static_cast<size_t>(m.length) && std::memcmp(head, m.bytes, m.length) == 0) return m.type;
    }
    return 0;
}

void job_permission_bit(int32_t* mask, int n)
{
    // Bit n in 1..31 is added as 1 << (n - 1), so n = 3 adds 4; any other n is ignored.
    if (!mask || n < 1 || n > 31) return;
    *mask = static_cast<int32_t>(static_cast<uint32_t>(*mask) + (1u << (n - 1)));
}

void job_reset_defaults(DocContext* ctx, int keep_page)
{
    if (!doc_valid(ctx)) return;
    PageDefaults& j = ctx->page_defaults;
    // Font, encoding, margins and image placement always return to their defaults; compression,
    // rotation, mask and the get values are left alone.
    j.font_size = 16;
    copy_cut(j.font_name, PAGE_FONT_NAME_SIZE, "Times-Roman");
    copy_cut(j.encoding, PAGE_FONT_NAME_SIZE, "host");
    j.margin_left = 64;
    j.margin_top = 64;
    j.image_x = 0;
    j.image_y = 0;
    j.image_width = 0;
    j.image_height = 0;
    j.image_first_frame = 1;
    j.image_frame_count = 0;
    // keep_page 0 also resets the page size to 594 by 792, the open-page state, the bookmark and
    // the drawn rotation.
    if (!keep_page) {
        j.page_width = 594;
        j.page_height = 792;
        j.page_open = 0;
        j.page_begun_by = 0;
        j.bookmark[0] = '\0';
        j.drawn_rotation = 0;
    }
}

// ---- placement ------------------------------------------------------------

void job_place_box(DocContext* ctx, int w, int h, int mx, int my, int* x, int* y, int* cx, int* cy)
{
    if (!doc_valid(ctx) || !x || !y) return;
    const int W = static_cast<int>(ctx->page_defaults.page_width);
    const int H = static_cast<int>(ctx->page_defaults.page_height);
    const int rotation = ctx->page_defaults.drawn_rotation;
    // Turns a position code by the drawn-page rotation, so that it names the
    // place as the reader sees the turned page.
    auto turn = [rotation](int code) {
        if (code == -9) return code;
        // A rotation of 90 adds 2, 180 adds -4 and 270 adds -2, and the result is wrapped into
        // -8..-1. With 90, -1 becomes 1 and wraps to -7. The centre code -9 is never turned.
        int step = rotation == 90 ? 2 : rotation == 180 ? -4 : rotation == 270 ? -2 : 0;
        int c = code + step;
        while (c > -1) c -= 8;
        while (c < -8) c += 8;
        return c;
    };
    // -1..-9 are position codes; any other value is an absolute position and is kept as it is.
    auto is_code = [](int v) { return v >= -9 && v <= -1; };
    // -1 is bottom-left, -2 bottom centre, -3 bottom-right, -4 right middle, -5 top-right, -6 top
    // centre, -7 top-left, -8 left middle, and anything else the centre. Example: W = 594, w = 100
    // and mx = 20 with code -3 give x = 474.
    auto place = [&](int code, int* px, int* py) {
        switch (code) {
        case -1: *px = mx; *py = my; break;
        case -2: *px = (W - w) / 2; *py = my; break;
        case -3: *px = W - w - mx; *py = my; break;
        case -4: *px = W - w - mx; *py = (H - h) / 2; break;
        case -5: *px = W - w - mx; *py = H - h - my; break;
        case -6: *px = (W - w) / 2; *py = H - h - my; break;
        case -7: *px = mx; *py = H - h - my; break;
        case -8: *px = mx; *py = (H - h) / 2; break;
        default: *px = (W - w) / 2; *py = (H - h) / 2; break;
        }
    };
    const bool x_code = is_code(*x);
    const bool y_code = is_code(*y);
    // x and y are placed independently: only the x of the code in *x and only the y of the code in
    // *y are used.
    if (x_code) {
        int px, py;
        place(turn(*x), &px, &py);
        *x = px;
    }
    if (y_code) {
        int px, py;
        place(turn(*y), &px, &py);
        *y = py;
    }
    // For a code, the centre is that of the placed box. For an absolute value it is w/2 + mx (or
    // h/2 + my), whatever *x holds.
    if (cx) *cx = x_code ? *x + w / 2 : w / 2 + mx;
    if (cy) *cy = y_code ? *y + h / 2 : h / 2 + my;
}

void job_page_vector(DocContext* ctx, float x, float y, float* out_x, float* out_y)
{
    if (!doc_valid(ctx) || !out_x || !out_y) return;
    // Each rotation swaps or negates the components; with no rotation, (x, y) becomes (x, -y).
    switch (ctx->page_defaults.drawn_rotation) {
    case 90: *out_x = y; *out_y = x; break;
    case 180: *out_x = -x; *out_y = y; break;
    case 270: *out_x = -y; *out_y = -x; break;
    default: *out_x = x; *out_y = -y; break;
    }
}

void job_rotate_point(float* x, float* y, float angle)
{
    if (!x || !y) return;
    const double t = angle * M_PI / 180.0;
    const double c = std::cos(t);
    const double s = std::sin(t);
    // For an angle of 90, (1, 0) becomes (0, -1): the point turns clockwise in y-up coordinates.
    const double nx = *x * c + *y * s;
    const double ny = *y * c - *x * s;
    *x = static_cast<float>(nx);
    *y = static_cast<float>(ny);
}

void job_rotated_extent(float* width, float* height, float angle)
{
    if (!width || !height) return;
    // The angle is brought into 0..360, so -90 is treated as 270.
    float a = std::fmod(angle, 360.0f);
    if (a < 0) a += 360.0f;
    const float corners[3][2] = {{*width, 0}, {0, *height}, {*width, *height}};
    // Starting at 0 counts the origin corner, so the extent covers all four corners of the box.
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    // Example: 100 by 50 at 90 degrees gives the corners (0,-100), (50,0) and (50,-100), so the
    // extent becomes 50 by 100.
    for (const auto& c : corners) {
        float px = c[0], py = c[1];
        job_rotate_point(&px, &py, a);
        min_x = std::fmin(min_x, px);
        max_x = std::fmax(max_x, px);
        min_y = std::fmin(min_y, py);
        max_y = std::fmax(max_y, py);
    }
    *width = max_x - min_x;
    *height = max_y - min_y;
}
