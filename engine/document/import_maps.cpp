// The per-source object maps of an output: one entry per source file name,
// each a table of output ids indexed by source object number, each id kept
// with the generation it was mapped under.  A table is
// kept in pages of kPageEntries ids made when first used (4 KB each, zeroed
// for every output that touches them), so an output that
// takes a few objects of a large source fills a few pages, not an array as
// long as the source's highest object number.
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/document/import.h"

namespace {

// Largest object number a source may use (the object model's own limit).
constexpr int32_t kMaxSourceNumber = 8388607;
constexpr int32_t kPageEntries = 512;
constexpr int32_t kFirstPageCapacity = 16;
constexpr int32_t kFirstTableCapacity = 8;

// The output id of one source number and the generation of the references
// it was mapped for.
struct MapSlot {
    int32_t id;   // 0: not mapped
    int32_t gen;
};

struct ImportMapEntry {
    char* name;
    MapSlot** pages;    // null: no number of the page mapped
    int32_t capacity;   // pages
};

void free_pages(DocContext* ctx, ImportMapEntry& e) {
    for (int32_t i = 0; i < e.capacity; ++i) doc_free(ctx, e.pages[i]);
    doc_free(ctx, e.pages);
    e.pages = nullptr;
    e.capacity = 0;
}

// A mapping made while a page is copied: entry index and source number.
struct JournalItem {
    int32_t entry;
    int32_t number;
};

struct ImportRecord {
    ImportMapEntry* entries;   // used from index 1
    int32_t count;
    int32_t capacity;
    int32_t current;           // 0: none selected
    // Between import_map_begin and import_map_end or import_map_undo: the
    // mappings made since the begin, so that they can be taken back.
    JournalItem* journal;
    int32_t journal_count;
    int32_t journal_capacity;
    int32_t journaling;
};

void free_entries(DocContext* ctx, ImportRecord* rec) {
    for (int32_t i = 1; i <= rec->count; ++i) {
        doc_free(ctx, rec->entries[i].name);
        free_pages(ctx, rec->entries[i]);
    }
    doc_free(ctx, rec->entries);
    rec->entries = nullptr;
    rec->count = rec->capacity = rec->current = 0;
    doc_free(ctx, rec->journal);
    rec->journal = nullptr;
    rec->journal_count = rec->journal_capacity = rec->journaling = 0;
}

// Notes a mapping about to be made; false when the journal cannot grow (the
// mapping is then not made).
bool note_mapping(DocContext* ctx, ImportRecord* rec, int32_t number) {
    if (!rec->journaling) return true;
    if (rec->journal_count == rec->journal_capacity) {
        const int32_t cap = rec->journal_capacity ? rec->journal_capacity * 2 : 64;
        if (cap > (1 << 28)) return false;
        void* p = doc_realloc(ctx, rec->journal, static_cast<size_t>(cap) * sizeof(JournalItem));
        if (!p) return false;
        rec->journal = static_cast<JournalItem*>(p);
        rec->journal_capacity = cap;
    }
    rec->journal[rec->journal_count++] = JournalItem{rec->current, number};
    return true;
}

void reset_record(DocContext* ctx, void* record) { free_entries(ctx, static_cast<ImportRecord*>(record)); }

void release_record(DocContext* ctx, void* record) {
    free_entries(ctx, static_cast<ImportRecord*>(record));
    doc_free(ctx, record);
}

const DocAttachHooks kHooks = {reset_record, release_record};

ImportRecord* record_of(DocContext* out, bool make) {
    auto* rec = static_cast<ImportRecord*>(doc_attached(out, DOC_SLOT_MIRROR));
    if (rec || !make || !doc_valid(out)) return rec;
    rec = static_cast<ImportRecord*>(doc_calloc(out, sizeof(ImportRecord)));
    if (!rec) return nullptr;
    if (!doc_attach(out, DOC_SLOT_MIRROR, rec, &kHooks)) {
        doc_free(out, rec);
        return nullptr;
    }
    return rec;
}

}  // namespace

int32_t import_select_source_map(DocContext* out, const char* source_name) {
    if (!source_name) return 0;
    ImportRecord* rec = record_of(out, true);
    if (!rec) return 0;
    for (int32_t i = 1; i <= rec->count; ++i) {
        if (std::strcmp(rec->entries[i].name, source_name) == 0) return rec->current = i;
    }
    if (rec->count + 1 >= rec->capacity) {
        int32_t cap = rec->capacity ? rec->capacity * 2 : kFirstTableCapacity;
        void* p = doc_realloc(out, rec->entries, static_cast<size_t>(cap) * sizeof(ImportMapEntry));
        if (!p) return 0;
        rec->entries = static_cast<ImportMapEntry*>(p);
        std::memset(rec->entries + rec->capacity, 0,
                    static_cast<size_t>(cap - rec->capacity) * sizeof(ImportMapEntry));
        rec->capacity = cap;
    }
    ImportMapEntry e{};
    size_t n = std::strlen(source_name);
    e.name = static_cast<char*>(doc_malloc(out, n + 1));
    e.pages = static_cast<MapSlot**>(doc_calloc(out, sizeof(MapSlot*) * kFirstPageCapacity));
    if (!e.name || !e.pages) {
        doc_free(out, e.name);
        doc_free(out, e.pages);
        return 0;
    }
    std::memcpy(e.name, source_name, n + 1);
    e.capacity = kFirstPageCapacity;
    rec->entries[++rec->count] = e;
    return rec->current = rec->count;
}

int32_t import_map_object(DocContext* out, int32_t number, int32_t gen, int* was_mapped) {
    if (was_mapped) *was_mapped = 0;
    ImportRecord* rec = record_of(out, false);
    if (!rec || rec->current < 1 || number < 0 || number > kMaxSourceNumber || gen < 0) return 0;
    ImportMapEntry& e = rec->entries[rec->current];
    const int32_t page = number / kPageEntries;
    if (page >= e.capacity) {
        int32_t cap = e.capacity;
        while (cap <= page) cap *= 2;
        void* p = doc_realloc(out, e.pages, static_cast<size_t>(cap) * sizeof(MapSlot*));
        if (!p) return 0;
        e.pages = static_cast<MapSlot**>(p);
        std::memset(e.pages + e.capacity, 0, static_cast<size_t>(cap - e.capacity) * sizeof(MapSlot*));
        e.capacity = cap;
    }
    if (!e.pages[page]) {
        e.pages[page] = static_cast<MapSlot*>(doc_calloc(out, sizeof(MapSlot) * kPageEntries));
        if (!e.pages[page]) return 0;
    }
    MapSlot& slot = e.pages[page][number % kPageEntries];
    if (slot.id > 0) {
        // Two generations of one number in one source: one of the
        // references names an object the file does not give under it, and
        // must not take the other's copy.
        if (slot.gen != gen) return 0;
        if (was_mapped) *was_mapped = 1;
        return slot.id;
    }
    if (!note_mapping(out, rec, number)) return 0;
    int32_t id = obj_new_id(out);
    if (id < 1) {
        if (rec->journaling) --rec->journal_count;
        return 0;
    }
    slot = MapSlot{id, gen};
    return id;
}

int import_map_begin(DocContext* out) {
    ImportRecord* rec = record_of(out, true);
    if (!rec) return 0;
    rec->journal_count = 0;
    rec->journaling = 1;
    return 1;
}

void import_map_end(DocContext* out) {
    ImportRecord* rec = record_of(out, false);
    if (!rec) return;
    rec->journal_count = 0;
    rec->journaling = 0;
}

void import_map_undo(DocContext* out) {
    ImportRecord* rec = record_of(out, false);
    if (!rec) return;
    for (int32_t i = rec->journal_count - 1; i >= 0; --i) {
        const JournalItem& j = rec->journal[i];
        if (j.entry < 1 || j.entry > rec->count) continue;
        ImportMapEntry& e = rec->entries[j.entry];
        const int32_t page = j.number / kPageEntries;
        if (page < e.capacity && e.pages[page]) e.pages[page][j.number % kPageEntries] = MapSlot{0, 0};
    }
    rec->journal_count = 0;
    rec->journaling = 0;
}

int32_t import_map_count(const DocContext* out) {
    auto* rec = static_cast<const ImportRecord*>(doc_attached(out, DOC_SLOT_MIRROR));
    return rec ? rec->count : 0;
}
