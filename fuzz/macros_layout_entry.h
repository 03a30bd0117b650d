// Entry shared by the libFuzzer target and the corpus replay program: stamp
// macros, the box layout, line breaking, text items and text stamps over
// one text and the numbers that drive them.
//
// Input layout (numbers little-endian):
//   byte 0       font: Courier, Helvetica, Times-Roman, Helvetica-BoldOblique,
//                Symbol, ZapfDingbats, or a name no font table holds (value
//                modulo 7)
//   byte 1       box mode: left, right, center, justify, fulljustify, an
//                unknown name, or none (value modulo 7)
//   byte 2       text rendering mode (0..7 set, others refused)
//   byte 3       switches: 1 text matrix, 2 horizontal scaling, 4 leading,
//                8 wrap, 16 outline, 32 text item, 64 character and word
//                spacing, 128 rise
//   bytes 4..55  13 float32: box x, y, width, height, leading, character
//                spacing, word spacing, scaling (percent), matrix a, b, c,
//                d, font size
//   bytes 56..95 10 int32: stamp x, y, width, height, rotation, offset x,
//                offset y, stamp font size, stamp text flags, link kind
//   the rest     the stamp text, then optionally a zero byte and the Title,
//                another and the Author, another and the Subject
//
// The macros are expanded with a fixed clock outside and on a page; the box
// layout runs blind and visible (both must report the same count); the
// lines are broken and padded; the text item and the text stamp are drawn;
// the document is closed.  Checked: no text-state number became NaN or
// infinite, and no "nan" or "inf" token was written outside strings and
// names.  Either fault aborts.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t FOLIO_FUZZ_MACROS_LAYOUT_HEADER = 96;

// Always returns 0; a fault shows as a crash, an abort or a sanitizer report.
int folio_fuzz_macros_layout(const uint8_t* data, size_t size);
