// outline_fields: the outline (bookmark) table of a document record.  The
// operations are in outline.h.
#pragma once
#include <cstdint>

// One bookmark.  Index 0 of the table is the root of the tree; sibling and
// child links name other entries by index, prev/next by object id.
struct OutlineEntry {
    int32_t id;                // object id
    int32_t prev_id;           // previous sibling's object id, 0 none
    int32_t next_id;           // next sibling's object id, 0 none
    int32_t parent;            // parent index, 0 = the root
    int32_t first;             // first child index, 0 none
    int32_t last;              // last child index, 0 none
    char* title;               // owned text (plain, or UTF-16BE with FE FF)
    int32_t count;             // visible descendants
    uint8_t open;              // 1 open, 0 closed
    uint8_t dest_kind;         // 0 retain, 1 fit page, 2 fit width, 3 fit height, 4 fit bbox
    int32_t page;              // destination page number
};

struct OutlineTable {
    OutlineEntry* entries;     // null until the first bookmark
    int32_t count;             // entries, the root not counted
    int32_t capacity;
};
