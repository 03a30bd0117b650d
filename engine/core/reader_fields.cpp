// Placeholder reset and release of these document fields; the module that
// owns them fills this in.
#include "engine/core/doc.h"

void reader_fields_reset(DocContext*) {}
void reader_fields_free(DocContext*) {}
