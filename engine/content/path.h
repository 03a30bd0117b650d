// path: PDF paths in the open content stream: lines, curves, rectangles,
// circular arcs and circles (as cubic Bezier pieces of at most 90 degrees),
// and the operators that paint, clip or discard them.
//
// Building a path puts the document into its path scope (pushed on the scope
// stack); painting, clipping or ending leaves it.  Public entries return at
// once on a null or bad document; nothing is written outside a content
// stream.  Painting outside the path scope does nothing; a circle with a
// negative radius and an arc with an angle that is not finite are ignored.
// Nothing here allocates except the content record on first use.
#pragma once

struct DocContext;

void path_move_to(DocContext* ctx, float x, float y);
void path_line_to(DocContext* ctx, float x, float y);
void path_curve_to(DocContext* ctx, float x1, float y1, float x2, float y2, float x3, float y3);
void path_rect(DocContext* ctx, float x, float y, float width, float height);
void path_arc_ccw(DocContext* ctx, float x, float y, float radius, float start, float end);
void path_arc_cw(DocContext* ctx, float x, float y, float radius, float start, float end);
void path_circle(DocContext* ctx, float x, float y, float radius);
void path_close(DocContext* ctx);
void path_end(DocContext* ctx);
void path_stroke(DocContext* ctx);
void path_close_stroke(DocContext* ctx);
void path_fill(DocContext* ctx);
void path_fill_stroke(DocContext* ctx);
void path_close_fill_stroke(DocContext* ctx);
void path_clip(DocContext* ctx);

// Scope changes (nothing written but "ET " when a text object is open).
void path_enter(DocContext* ctx);
void path_leave(DocContext* ctx);
// One Bezier piece of the arc from a1 to a2 degrees (at most 90 apart).
void path_arc_segment(DocContext* ctx, float x, float y, float radius, float a1, float a2);
