// doc: the engine's per-document record and its life cycle.
//
// Every engine entry takes a DocContext* as its first argument.  Public entries
// return their failure value at once when the context is null or its magic
// number is not DOC_MAGIC.  The engine never throws, prints or exits: failures
// go to doc_raise_error (which records nothing) and to the entry's result.
//
// Ownership: texts and tables reachable from a DocContext are allocated
// through its malloc/realloc callbacks and freed by doc_cleanup/doc_delete.
//
// Area-specific fields live in records defined by their own modules (crypt,
// params, reader, page defaults, module tables) and are embedded here by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/crypt_fields.h"
#include "engine/core/info_fields.h"
#include "engine/core/md5.h"
#include "engine/core/outline_fields.h"
#include "engine/core/page_defaults.h"
#include "engine/core/param_fields.h"
#include "engine/core/reader_fields.h"

constexpr uint32_t DOC_MAGIC = 0x126960A1u;

// Scope of a document: entry points test the current scope against a mask.
enum DocScope : int8_t {
    DOC_SCOPE_OBJECT = 1,
    DOC_SCOPE_DOCUMENT = 2,
    DOC_SCOPE_PAGE = 4,
    DOC_SCOPE_PATTERN = 8,
    DOC_SCOPE_TEMPLATE = 16,
    DOC_SCOPE_PATH = 32,
    DOC_SCOPE_ERROR = 64,
};

// Kind of failure handed to doc_raise_error.
enum DocErrorKind : int {
    DOC_ERR_MEMORY = 1,
    DOC_ERR_IO = 2,
    DOC_ERR_STATE = 3,
    DOC_ERR_VALUE = 9,
    DOC_ERR_INTERNAL = 10,
    DOC_ERR_WARNING = 11,
};

// What a document is.
enum JobMode : int {
    JOB_MODE_NEW = 0,
    JOB_MODE_REWRITE = 1,
    JOB_MODE_SOURCE = 3,
    JOB_MODE_MERGE_OUTPUT = 4,
};

// Flush-mode bits.
enum : uint32_t {
    DOC_FLUSH_NONE = 0,
    DOC_FLUSH_PAGE = 1,
    DOC_FLUSH_CONTENT = 2,
    DOC_FLUSH_HEAVY = 16,
    DOC_FLUSH_LARGE_SOURCE = 32,
};

struct DocContext;
struct OutputBuffer;

// Records of modules above core hang off a document in these slots.  The
// owner of a slot makes its record on first use and attaches it with its
// hooks; the document calls `reset` at every open (doc_reset_tables) and
// `release` when it is cleaned up or deleted, after which the slot is empty.
enum DocSlot : int {
    DOC_SLOT_COPIER = 0,   // raw object copier (engine/reader/copy)
    DOC_SLOT_JOB,          // job interface: split, merge and run settings (engine/reader/job)
    DOC_SLOT_MIRROR,       // source mirror of the document class (engine/document)
    DOC_SLOT_CONTENT,      // page content, images and stamps (engine/content)
    DOC_SLOT_FONTS,        // fonts and text (engine/fonts)
    DOC_SLOT_COUNT
};

// The hooks of an attached record.  `release` is required; every other hook
// may be null.  The page and file writers call the event hooks of every
// attached record in slot order, so a module (images, colours, fonts,
// annotations) adds its page resources and file objects without core
// knowing it.
struct DocAttachHooks {
    void (*reset)(DocContext* ctx, void* record) = nullptr;    // at every open
    void (*release)(DocContext* ctx, void* record) = nullptr;  // frees the record and what it holds
    // A page was begun: reset the page-level state (graphics and text
    // state, colours, the page's annotations).
    void (*page_begin)(DocContext* ctx, void* record) = nullptr;
    // The page's content stream is about to end (close an open text object).
    void (*content_end)(DocContext* ctx, void* record) = nullptr;
    // Appends keys to the text of the page object before its closing
    // ">>" (for example /Annots).
    void (*page_keys)(DocContext* ctx, void* record, std::string& page_text) = nullptr;
    // Writes the objects that belong to the page (annotations) once the page
    // object is queued, then entries into the page's resource dictionary
    // (/XObject, /ColorSpace, /Pattern, /Font).
    void (*page_objects)(DocContext* ctx, void* record) = nullptr;
    void (*page_resources)(DocContext* ctx, void* record) = nullptr;
    // Objects written once for the whole file at its end (fonts, colour spaces).
    void (*file_objects)(DocContext* ctx, void* record) = nullptr;
    // Frees the current page's annotation list (doc_free_annotations).
    void (*annotations_free)(DocContext* ctx, void* record) = nullptr;
};

// Drawing state that the page writer and the parameters keep in core; the
// content and font modules keep their tables in their attached records.
struct DocDrawState {
    int32_t gstate_level;      // graphics-state level 0..9
    int32_t text_open;         // 1 while a text object is open ("BT " written, no "ET " yet)
    int32_t text_spacing_set;  // leading and spacing written in the open text object
    int32_t text_unwritten;    // text values stored before the text module was set up
    int32_t underline;         // text decorations 0/1
    int32_t overline;
    int32_t strikeout;
};

struct DocAttachment {
    void* record;
    const DocAttachHooks* hooks;
};
struct ResourceCategory;
struct QueuedObject;

using DocErrorHandler = void (*)(DocContext*, int kind, const char* message);
using DocMalloc = void* (*)(DocContext*, size_t size, const char* purpose);
using DocCalloc = void* (*)(DocContext*, size_t size, const char* purpose);
using DocRealloc = void* (*)(DocContext*, void* block, size_t size, const char* purpose);
using DocFree = void (*)(DocContext*, void* block);
using DocWriteFn = size_t (*)(DocContext*, const void* bytes, size_t n);
using DocReadFn = size_t (*)(DocContext*, void* bytes, size_t n);
using DocSeekFn = int (*)(DocContext*, int64_t offset, int whence);
using DocTellFn = int64_t (*)(DocContext*);

// A finished page object waiting for the end of the file: the printed object
// number followed by the object's whole text, NUL-terminated (one allocation).
struct QueuedObject {
    int32_t number;
    char text[1];
};

struct DocContext {
    uint32_t magic;
    int32_t mode;                // JobMode: what the document is; set by the opener
    char* binding;
    char* resource_prefix;       // "prefix" parameter; first char '/' is not part of the folder
    int32_t compatibility;       // 12..15
    int8_t scope[4];
    int32_t scope_index;

    DocInfo info;                // document information (info module)

    FILE* file;                  // output file, or the source being read
    char* file_name;             // copy of the name given to doc_open_file; null in memory
    OutputBuffer* out;           // made at creation
    uint32_t flush_mode;
    DocWriteFn write;            // null = in-memory output
    DocReadFn read;
    DocSeekFn seek;
    DocTellFn tell;
    int32_t floatdigits;         // 3..6
    DocErrorHandler error_handler;
    DocMalloc malloc_fn;
    DocCalloc calloc_fn;
    DocRealloc realloc_fn;
    DocFree free_fn;
    void* opaque;

    ResourceCategory* resources;
    char* resource_file;
    int32_t resource_file_read;

    int32_t catalog_id;
    int32_t info_id;
    uint8_t open_mode;           // 0 unset, 1 none, 2 bookmarks, 3 thumbnails, 4 fullscreen
    uint8_t open_action;         // 0 retain, 1 fitpage, 2 fitwidth, 3 fitheight, 4 fitbbox
    int32_t open_action_page;
    uint8_t bookmark_dest;
    uint32_t viewer_prefs;       // bits 12..17
    char* base_uri;

    int64_t* obj_offsets;        // output offset of each id, -1 while unwritten
    int32_t obj_capacity;
    int32_t last_id;

    int32_t* page_ids;           // index 1..page_count; -1 none yet
    int32_t page_capacity;
    int32_t page_count;

    int32_t* page_nodes;         // node id of each group of 10 pages
    int32_t node_capacity;
    int32_t group_index;
    int32_t pages_in_group;

    int32_t number_base;         // 0 for a new file

    ReaderFields rd;             // fields of the raw reader

    QueuedObject** queue;
    int32_t queue_count;
    int32_t queue_capacity;

    DocDrawState draw;           // drawing state shared with the content and font modules
    OutlineTable outlines;

    // Content-stream state of the current page.
    int32_t length_id;
    int32_t* content_ids;
    uint8_t* content_flags;
    int32_t content_capacity;
    int32_t content_count;
    uint8_t in_stream;
    int64_t stream_start;

    uint8_t transition;          // page transition style
    float duration;              // seconds, 0 = none

    uint32_t procset;            // 1 ImageB, 2 ImageC, 4 ImageI, 8 Text
    float page_width;
    float page_height;
    float boxes[16];             // Crop, Bleed, Trim, Art: llx lly urx ury each
    int32_t thumbnail;           // -1 none

    int32_t inheritgstate;
    uint8_t fill_rule;
    int32_t compression;         // 0..9
    uint8_t debug[256];

    Md5Context* digest;
    CryptFields crypt;
    ParamFields param;
    PageDefaults page_defaults;  // defaults of the page-building operations

    char prefix_letters[6];      // resource-name prefix: five letters and NUL
    int32_t page_insert_pos;     // 0 = append

    DocAttachment attached[DOC_SLOT_COUNT];   // records of the modules above core
};

// The record attached in a slot, or null (also for a bad slot or document).
void* doc_attached(const DocContext* ctx, int slot);
// Calls one event hook of every attached record that has it, in slot order,
// e.g. doc_notify(ctx, &DocAttachHooks::page_begin).
void doc_notify(DocContext* ctx, void (*DocAttachHooks::*hook)(DocContext*, void*));
void doc_notify_page_keys(DocContext* ctx, std::string& page_text);
// Attaches a record with its hooks: 1, or 0 (nothing attached) when the slot
// is out of range or already holds a record, or record or hooks are null.
// The document owns the record from then on.
int doc_attach(DocContext* ctx, int slot, void* record, const DocAttachHooks* hooks);

// Creation and deletion.  doc_create returns null when the record cannot be
// allocated (the error handler then gets kind 1 with a temporary record).
DocContext* doc_create(DocErrorHandler handler, DocMalloc malloc_fn, DocRealloc realloc_fn,
                       DocFree free_fn, void* opaque);
DocContext* doc_new();
DocContext* doc_new_default();
void doc_delete(DocContext* ctx);
void doc_delete_api(DocContext* ctx);

// Output file: null/empty name = in memory, "-" = standard output.  1 or -1.
int doc_open_file(DocContext* ctx, const char* name);
DocContext* doc_new_file(const char* name);
DocContext* doc_new_file_version(const char* name, int level);
// Ends the document: 1 when the whole file was written, -1 when a write failed
// or the document was abandoned in the error scope (a named output then never
// appears under its name).  A page still open is ended first.
int doc_close(DocContext* ctx);
int doc_close_delete(DocContext* ctx);

// Module set-up and clean-up.
void doc_init_modules(DocContext* ctx);
void doc_reset_tables(DocContext* ctx);
void doc_cleanup(DocContext* ctx);
void doc_make_resource_prefix(DocContext* ctx);

// File callbacks.
size_t doc_file_write(DocContext* ctx, const void* bytes, size_t n);
size_t doc_file_read(DocContext* ctx, void* bytes, size_t n);
int doc_file_seek(DocContext* ctx, int64_t offset, int whence);
int64_t doc_file_tell(DocContext* ctx);

// Default allocator callbacks.
void* util_default_malloc(DocContext* ctx, size_t size, const char* purpose);
void* util_default_calloc(DocContext* ctx, size_t size, const char* purpose);
void* util_default_realloc(DocContext* ctx, void* block, size_t size, const char* purpose);
void util_default_free(DocContext* ctx, void* block);

// Errors: these record nothing and return.
void doc_raise_error(DocContext* ctx, int kind, const char* message, ...);
void doc_scope_error(DocContext* ctx, const char* message);
// Frees the current page's annotation list, kept by the module that holds
// the annotations; nothing without one.
void doc_free_annotations(DocContext* ctx);

// Scope helpers.
inline bool doc_valid(const DocContext* ctx) { return ctx && ctx->magic == DOC_MAGIC; }
inline int doc_scope(const DocContext* ctx) { return ctx->scope[ctx->scope_index]; }
inline void doc_set_scope(DocContext* ctx, int s) { ctx->scope[ctx->scope_index] = static_cast<int8_t>(s); }
// Tests the current scope against mask; a mismatch goes to doc_scope_error and
// the caller goes on.
void doc_check_scope(DocContext* ctx, int mask, const char* what);

// Allocation through the context's callbacks.
inline void* doc_malloc(DocContext* ctx, size_t n) { return ctx->malloc_fn(ctx, n, ""); }
inline void* doc_calloc(DocContext* ctx, size_t n) { return ctx->calloc_fn(ctx, n, ""); }
inline void* doc_realloc(DocContext* ctx, void* p, size_t n) { return ctx->realloc_fn(ctx, p, n, ""); }
inline void doc_free(DocContext* ctx, void* p) { if (p) ctx->free_fn(ctx, p); }
