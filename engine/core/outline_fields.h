// outline_fields: the outline (bookmark) table of a document record.  The
// operations are in outline.h.
#pragma once
#include <cstdint>

struct OutlineTable {
    int32_t count;
};
