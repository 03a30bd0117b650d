// Entry shared by the stream-end search fuzz target and its corpus replay:
// byte 0 picks a window size (LEX_STREAM_WINDOW_MIN + byte 0, or the real
// window for 255), byte 1 a start in the rest, which is a file.  The search
// read in windows must give the whole search's answer (lex_find_stream_stop
// over the whole file) from that start and from a few others, and so must
// the check for another object's text in stream data
// (lex_data_holds_object_text_in against lex_data_holds_object_text); a
// difference aborts.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as an abort, a crash or a sanitizer report.
int folio_fuzz_lex_stream_stop(const uint8_t* data, size_t size);
