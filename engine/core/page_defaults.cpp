// page_defaults: start values of the page-building defaults of a document.
#include "engine/core/page_defaults.h"

#include <cstring>

#include "engine/core/doc.h"

void page_defaults_reset(DocContext* ctx)
{
    if (!ctx) return;
    PageDefaults& d = ctx->page_defaults;
    std::memset(&d, 0, sizeof d);
    d.image_first_frame = 1;
    std::strcpy(d.font_name, "Times-Roman");
    d.font_size = 16;
    std::strcpy(d.encoding, "host");
    d.margin_left = 64;
    d.margin_top = 64;
    d.page_width = 594;
    d.page_height = 792;
}
