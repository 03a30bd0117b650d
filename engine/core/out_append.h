// out_append: the guarded append through which an incremental update reaches
// an existing file (a file opened for rewriting, or a source the document
// class drew on).  The user's file is never damaged:
//
//   - the file is opened for appending (O_RDWR | O_APPEND, never created,
//     never truncated on open; reading lets an object the update wrote be
//     read back) only at the first byte of the update, and only
//     when it is still the file the reader read: the same device and inode,
//     a regular file, and exactly ReaderFields::file_size bytes long (that
//     length is recorded as the original length);
//   - every byte goes through the document's write callback (ctx->write),
//     which out_append_attach sets to out_append_write; a test or a caller may
//     wrap that callback (for example to inject a failure) and call
//     out_append_write itself;
//   - out_append_finish flushes the output buffer and then either fsyncs the
//     file (every byte written and flushed: success) or truncates it back to
//     the original length and fsyncs that (any failed write, flush, fsync or
//     close: failure, latched in the output buffer so doc_close returns -1);
//   - a document deleted or abandoned without out_append_finish has its
//     appended bytes cut back the same way (reader_fields_free calls
//     out_append_abandon);
//   - after every write and before the final fsync the file must still be
//     the original followed by exactly the update's bytes: when another
//     program cut it or wrote to it meanwhile, the update fails and lets go
//     of the file as that program left it (only the update's own last write,
//     when it is still the file's end, is cut off again); a cut back never
//     grows a file that has become shorter than the original.
//
// Appending in place was chosen over writing a temporary copy and renaming
// it over the original: the file keeps its inode, owner, permissions, hard
// links and extended attributes, no second copy of a large file is needed,
// and the original bytes are never rewritten, only followed.  A crash in the
// middle of the update (power loss) can leave a partial tail after the
// original bytes; the original bytes themselves stay a prefix of the file.
//
// The state lives in the source record (ReaderFields::append_*), so each
// document guards its own file.  Ownership: the file descriptor belongs to
// the document until out_append_finish or out_append_abandon closes it.
// Failure values: out_append_attach 0 for a bad document or one without a
// source file name; out_append_write returns the bytes written (fewer on
// failure, after which it writes nothing more); out_append_finish 1 or -1.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

// Makes the guarded append the document's write callback.  Nothing is opened
// yet.  The file is ReaderFields::input_name.  1, or 0 (nothing changed).
int out_append_attach(DocContext* ctx);

// The write callback: appends n bytes to the file (opened at the first call).
// Returns n, or fewer when the file cannot be opened (it changed since it was
// read, or it is no longer a regular file) or a write fails; after a failure
// every later call returns 0.
size_t out_append_write(DocContext* ctx, const void* bytes, size_t n);

// Ends the update: flushes the output buffer, then fsync and close (1), or,
// when anything failed, truncates the file back to its original length,
// fsyncs and closes it, latches the failure in the output buffer and
// returns -1.  A document whose update never wrote a byte returns 1 (or -1
// when its output had failed) and leaves the file untouched.  The write
// callback is cleared.
int out_append_finish(DocContext* ctx);

// Cuts back whatever an unfinished update appended and closes the file
// (nothing when no file is open).  Called when the document is released.
void out_append_abandon(DocContext* ctx);

// Original length of the file recorded at the first write; -1 before it.
int64_t out_append_original_length(const DocContext* ctx);
