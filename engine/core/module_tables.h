// module_tables: the per-document tables of the content and font modules
// (fonts, images and XObjects, colour spaces, patterns, graphics state, text
// state, annotations).  They stand empty until those modules exist; each has
// its set-up, reset, page-resource, end-of-file and clean-up hook.
#pragma once
#include <cstdint>

struct ModuleTables {
    int32_t gstate_level;      // graphics-state level 0..9
};
