// out_append: the guarded update through which an incremental update reaches
// an existing file (a file opened for rewriting, or a source the document
// class drew on).  After a crash, kill -9 or power loss at any moment the
// user's file is either byte for byte what was read or the complete updated
// file, never anything in between:
//
//   - nothing of the update is written into the user's file.  The update's
//     bytes go to a private copy in the same folder: the original bytes
//     (a reflink clone where the file system offers one, else a kernel copy,
//     else a plain copy) followed by the update.  The copy is an unnamed file
//     (O_TMPFILE) where the file system allows it, so a process that dies
//     leaves nothing behind; elsewhere it is a hidden ".NAME.XXXXXX" file
//     that a killed process leaves beside the original (the original itself
//     is untouched);
//   - out_append_finish flushes the output buffer, fsyncs the copy, checks
//     that the file is still the one that was read (same device and inode,
//     length, modification time and status-change time to the nanosecond,
//     one link), gives the copy a name, renames it over the file and fsyncs
//     the folder.  The rename is the one moment the file changes, and it
//     changes as a whole;
//   - any failed preparation, write, flush or fsync (a full disk, a quota,
//     EIO) ends in -1, the copy is discarded and the file keeps its bytes.
//     The file-size limit (ulimit -f) is checked before every write, so the
//     process never gets SIGXFSZ for the copy; a copy that would pass the
//     limit fails the update instead;
//   - another program that changed the file meanwhile (wrote in place, even
//     at the same length and with its old modification time, appended, or
//     put another file under its name) makes the update fail: the file
//     stays as that program left it and the close returns -1.  Only the gap
//     between the last check and the rename is not covered (no lock is
//     taken on files other programs may be writing);
//   - a document deleted or abandoned without out_append_finish discards
//     its copy (reader_fields_free calls out_append_abandon).
//
// The replaced file keeps its permission bits, its owner and group and its
// extended attributes (ACLs included).  An update is refused (the file is
// not touched, out_append_refusal tells why) when the result could not keep
// them or could not be written as one whole file:
//   - the file has more than one hard link (the other names would keep the
//     old bytes);
//   - the folder is not writable (no copy can be made beside the file), even
//     when the file itself is;
//   - the caller may not write the file;
//   - its owner or group cannot be given to the copy (a file of another user
//     in a shared folder), or its extended attributes cannot be copied;
//   - it is no longer a regular file, or it changed since it was read;
//   - its size passes the file-size limit.
// A symbolic link is followed: the file it points to is replaced and the
// link stays as it was.
//
// Every byte of the update goes through the document's write callback
// (ctx->write), which out_append_attach sets to out_append_write; a test or
// a caller may wrap that callback (for example to inject a failure) and call
// out_append_write itself.  Reading back an object the update wrote reads
// the copy (ReaderFields::append_fd; offsets are file offsets).
//
// The state lives in the source record (ReaderFields::append_*), so each
// document guards its own file.  Ownership: the copy and its descriptor
// belong to the document until out_append_finish or out_append_abandon.
// Failure values: out_append_attach 0 for a bad document or one without a
// source file name; out_append_prepare 1 or 0; out_append_write returns the
// bytes written (fewer on failure, after which it writes nothing more);
// out_append_finish 1 or -1.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;
struct stat;

// Records what the file looked like when it was read (length, times,
// device and inode): the update replaces it only while it still looks so.
void out_append_note_source(DocContext* ctx, const struct stat* st);

// Makes the guarded update the document's write callback.  Nothing is made
// yet.  The file is ReaderFields::input_name.  1, or 0 (nothing changed).
int out_append_attach(DocContext* ctx);

// Makes the private copy now (the first write does it otherwise), so that a
// file that cannot be updated is refused before anything is drawn.  1 when
// the copy is ready (or was made before); 0 when refused or failed, with
// the reason in out_append_refusal.
int out_append_prepare(DocContext* ctx);

// The write callback: adds n bytes to the update (the copy is made at the
// first call).  Returns n, or fewer when the copy cannot be made or a write
// fails; after a failure every later call returns 0.
size_t out_append_write(DocContext* ctx, const void* bytes, size_t n);

// Ends the update: flushes the output buffer and puts the copy in the
// file's place (1), or, when anything failed, discards the copy, latches the
// failure in the output buffer and returns -1; the file then holds what it
// held before.  A document whose update never wrote a byte returns 1 (or -1
// when its output had failed) and leaves the file untouched.  The write
// callback is cleared.
int out_append_finish(DocContext* ctx);

// Discards the copy of an unfinished update (nothing when there is none).
// Called when the document is released.
void out_append_abandon(DocContext* ctx);

// Original length of the file, recorded when the copy was made; -1 before.
int64_t out_append_original_length(const DocContext* ctx);

// Why the update was refused or failed, as a short lower-case text (for
// example "the folder is not writable"); null while nothing went wrong.
const char* out_append_refusal(const DocContext* ctx);

// Test seam: called with "copied" (the copy holds the original bytes),
// "synced" (the whole copy is on the disk), "named" (a named copy exists
// beside the file) and "replaced" (the rename is done), in that order.
// Null (the default) calls nothing.
using OutAppendStageFn = void (*)(const char* stage);
void out_append_set_stage_hook(OutAppendStageFn fn);
