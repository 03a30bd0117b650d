// encrypt_copy: an output that takes over the encryption of a source, so
// that pages split or merged from an encrypted source stay protected by the
// source's own passwords.
//
// The output gets the source's file key, key length, revision, O, U, P and
// first /ID element; from then on every string and stream written into it
// (copied pages, drawn pages, document information) is encrypted with the
// per-object keys of its own object numbers, and the close writes the
// /Encrypt dictionary and /ID.  Only encryptions this engine writes can be
// taken over: the Standard handler, /V 1 or 2, /R 2 or 3, RC4 with a key of
// 5 to 16 bytes, and a first /ID element of 16 bytes.
//
// Ownership: nothing is kept beyond the copied fields.  Failure values: 0
// when refused, with the output left exactly as it was.
#pragma once

struct DocContext;
class PDFDoc;

// Takes the source's encryption into `out` (a new output).  flag != 0: the
// output is encrypted exactly when the source is (a clear source turns an
// earlier copied encryption off); flag 0: an output already encrypted stays
// so, an encrypted source's encryption is copied.  1 when done; 0 when
// refused: `out` is not a new output, objects were already written into
// it (they would stay in clear), or the source's encryption is one that
// cannot be written (AES, /V 4 or above, another handler, a first /ID
// element that is not 16 bytes long).
int import_copy_encryption(DocContext* out, PDFDoc* source, int flag);
