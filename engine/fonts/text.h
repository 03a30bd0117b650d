// text: the text state of the current graphics-state level and the PDF text
// operators (text objects, matrix, font, spacing, scaling, leading,
// rendering mode, rise), and measuring and showing strings with their
// underline, overline and strikeout lines.
//
// The per-level record `TextState` is core's (engine/core/param_fields.h):
// the graphics state copies it on save and the parameter getters read it.
// Whether a text object is open is core's ctx->draw.text_open (1 = "BT "
// written and not yet closed); the spacing flag is ctx->draw.text_spacing_set.
// Every operator of the engine that is not text closes an open text object
// first through text_end_object (the content module's
// content_end_text_object calls it through ctx->draw.end_text, which
// text_begin_object installs).
//
// Rules shared by every entry here:
// - A null document or one whose magic number does not match: nothing
//   happens (measuring returns 0).
// - A call in the wrong scope is not refused (it goes on), but operators are
//   written only while a content stream is open (page, pattern, template,
//   path scope); elsewhere values are only stored.
// - Argument errors refuse the call (nothing stored, nothing written): a
//   value that is not a finite number (never written as "nan" or "inf"), a
//   rendering mode outside 0..7, a font index outside the font table, a font
//   size of 0 or less, a negative length.  A horizontal scaling of 0 is let
//   through and stored (measured widths are then 0).
// - Strings are bytes in the font's encoding.  Wherever a length is taken, 0
//   means "up to the terminating NUL" (the bytes must then be NUL-terminated).
// - Numbers are written in the engine's number format (out_printf "%f").
//
// Nothing here allocates except the font table on first use; nothing is
// owned by the caller afterwards.
#pragma once
#include <cstdint>

#include "engine/core/param_fields.h"

struct DocContext;

// ---- text state and operators (text_state.cpp) ----

// The text state of the current graphics-state level, or null for a bad
// document.  The record belongs to the document; it stays valid until the
// document is deleted (the level may change under it: take it again after
// a save or restore).
TextState* text_state(DocContext* ctx);

// Opens a text object ("BT ", the ProcSet bit Text, the spacing flag
// cleared, the current point of the path at (0, 0)) unless one is open; with
// write_matrix set, then writes the text matrix ("a b c d e f Tm ") whether
// or not the object was already open.
void text_begin_object(DocContext* ctx, int write_matrix);
// Closes an open text object ("ET "); nothing when none is open.
void text_end_object(DocContext* ctx);
// The text state of the current level takes its reset values; the spacing
// flag and the underline, overline and strikeout switches are cleared.
// Nothing is written.
void text_reset_state(DocContext* ctx);

// Setters behind the parameters "charspacing", "wordspacing",
// "horizscaling" (percent), "leading", "textrendering" and "textrise".  In
// document scope they only store.  Elsewhere: character and word spacing of
// 0 are written at once ("0 Tc " / "0 Tw ", inside a text object opened
// without a matrix when needed), other values wait for the next shown
// string; a scaling that differs from the stored one writes "Tz" at once; the
// leading always waits; a changed rendering mode writes "Tr", a changed rise
// "Ts" at once.
void text_set_char_spacing(DocContext* ctx, float value);
void text_set_word_spacing(DocContext* ctx, float value);
void text_set_horiz_scaling(DocContext* ctx, float percent);
void text_set_leading(DocContext* ctx, float value);
void text_set_render_mode(DocContext* ctx, int32_t mode);
void text_set_rise(DocContext* ctx, float value);

// Stores the text matrix (the line matrix is not changed); outside document
// scope it then writes it ("Tm"), opening a text object when needed.
void text_set_matrix(DocContext* ctx, float a, float b, float c, float d, float e, float f);
// Sets the text position and the line start (matrix entries e and f; the
// other entries stay) and writes the text matrix, opening a text object
// when needed.
void text_set_position(DocContext* ctx, float x, float y);
// Selects font `font` of the document's font table at `size`: marks it used
// on the current page, pattern or template, writes "/F<prefix><index> size
// Tf " (opening a text object when needed) and makes the leading the size.
// Returns 1, or 0 when refused (index outside the table, size not a finite
// number above 0, bad document): nothing changed then.
int text_set_font(DocContext* ctx, int32_t font, float size);

// ---- measuring and showing (text_show.cpp) ----

// Width of `length` bytes (0: up to the NUL) in font `font` at `size`, with
// the current level's spacing, scaling and text-matrix a: the sum of
// width x size / 1000 + character spacing (+ word spacing for each blank)
// over the bytes, times matrix a and horizontal scaling.  0 for a CJK font
// with a predefined CMap, an empty or null string, a font index outside the
// table, a negative length or a bad document.  Never NaN or infinite: a sum
// that is not finite gives 0.
float text_measure(DocContext* ctx, const char* bytes, int32_t length, int32_t font, float size);
// Width of a NUL-terminated text / of a counted string: as text_measure (a
// size of 0 is reported but measured: only the spacing counts then).
float text_string_width(DocContext* ctx, const char* text, int32_t font, float size);
float text_string_width_len(DocContext* ctx, const char* bytes, int32_t length, int32_t font, float size);

// Shows a string at the current text position in the current font: the
// decorations that are switched on, the deferred spacing operators, the
// literal string and "Tj "; the text position moves on by the string's
// width.  Nothing for a null or empty text or when no font is set.
// Clipping rendering modes (4..7) close the text object after the string.
void text_show(DocContext* ctx, const char* text);
void text_show_len(DocContext* ctx, const char* bytes, int32_t length);
// Shows a string at (x, y): text and line position become (x, y) and the
// text matrix is always written.  A null text only moves the position and
// writes nothing.
void text_show_at(DocContext* ctx, const char* text, float x, float y);
void text_show_at_len(DocContext* ctx, const char* bytes, int32_t length, float x, float y);
// Shows a string on the next line: x goes back to the line start, y goes
// down by the leading.  Inside an open text object the string is written
// with "'"; otherwise a text object is opened with the matrix and "Tj " is
// used.  A null text is shown as an empty string.
void text_continue_line(DocContext* ctx, const char* text);
void text_continue_line_len(DocContext* ctx, const char* bytes, int32_t length);
// Shows one Unicode character of the current installed (TrueType, CJK) font
// at (x, y) in the form the font needs; the text position does not move on.
// Nothing for the blank (32), when no font is set or when the font cannot
// write the character.
void text_show_unicode_char_at(DocContext* ctx, uint32_t unicode, float x, float y);

// Decoration lines of one string shown at (x, y) in the current font and
// size: a stroked line of the string's width inside "q " ... "Q " (which
// closes an open text object first).  Nothing for a CJK CMap font, no font,
// or a string of width 0.
void text_draw_underline(DocContext* ctx, const char* bytes, int32_t length, float x, float y);
void text_draw_overline(DocContext* ctx, const char* bytes, int32_t length, float x, float y);
void text_draw_strikeout(DocContext* ctx, const char* bytes, int32_t length, float x, float y);

// ---- shared by the files of the text module ----

// True when text operators may be written: a page with its content stream
// open, a pattern or a template (not inside a path being built).
bool text_can_write(const DocContext* ctx);
// Writes "a b c d e f Tm" followed by `end` (" " or "\n").
void text_write_matrix(DocContext* ctx, const float m[6], const char* end);
// When the spacing flag is clear: "TL" with the leading, "Tw" and "Tc" when
// not 0, each followed by `end`; then sets the flag.
void text_write_spacing(DocContext* ctx, const char* end);
// Installs the parameter setters' hook (called when the font table is made).
void text_install_param_hook(DocContext* ctx);
