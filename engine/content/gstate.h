// gstate: the graphics-state stack of a document (ten levels), the
// transformation matrix with its inverse, and the line settings, written as
// PDF operators into the open content stream.
//
// Public entries return at once on a null or bad document.  Nothing here
// allocates except the content record on first use.  Refusals (no output, no
// change): a save at level 9, a restore at level 0, a matrix whose
// determinant is below 1.5e-5 in magnitude where an inverse is needed, and
// any operator outside a scope with an open content stream (page, pattern,
// template, path).  Out-of-range line values are ignored.
#pragma once
#include <cstdint>

struct DocContext;

void gs_save(DocContext* ctx);
void gs_restore(DocContext* ctx);
void gs_translate(DocContext* ctx, float tx, float ty);
void gs_scale(DocContext* ctx, float sx, float sy);
void gs_rotate(DocContext* ctx, float angle);
void gs_skew(DocContext* ctx, float alpha, float beta);
void gs_concat(DocContext* ctx, float a, float b, float c, float d, float e, float f);
void gs_set_matrix(DocContext* ctx, float a, float b, float c, float d, float e, float f);
void gs_set_dash(DocContext* ctx, float on, float off);
void gs_set_dash_array(DocContext* ctx, const float* values, int32_t count);
void gs_set_flatness(DocContext* ctx, float value);
void gs_set_line_join(DocContext* ctx, int32_t join);
void gs_set_line_cap(DocContext* ctx, int32_t cap);
void gs_set_miter_limit(DocContext* ctx, float limit);
void gs_set_line_width(DocContext* ctx, float width);
void gs_init(DocContext* ctx);

// Matrices are six floats a b c d e f (rows (a b 0), (c d 0), (e f 1)).
bool gs_matrix_is_identity(const float m[6]);
// n := m x n (m put in front of n).
void gs_matrix_multiply(const float m[6], float n[6]);
// Writes "cm" and updates the CTM; nothing for the identity.
void gs_apply_matrix(DocContext* ctx, const float m[6]);
// result := inverse of m: 1, or 0 (result untouched) when |det| < 1.5e-5.
int gs_matrix_invert(DocContext* ctx, float result[6], const float m[6]);
// Reset of the current level's geometry (subpath start kept) and of the fill
// rule; nothing written.
void gs_reset_level(DocContext* ctx);
// Default colour and line parameters, written only where they change.
void gs_reset_params(DocContext* ctx);
