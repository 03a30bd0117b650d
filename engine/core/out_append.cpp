// out_append: the guarded append of an incremental update (see out_append.h).
#include "engine/core/out_append.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

// Opens the source for appending when it is still the file that was read.
bool open_for_append(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.append_failed || !rd.input_name) return false;
    int fd = ::open(rd.input_name, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_size) == rd.file_size;
    // A reader that noted the file's identity also checks that no other file
    // took its name in the meantime.
    if (same && (rd.source_device != 0 || rd.source_inode != 0))
        same = static_cast<int64_t>(st.st_dev) == rd.source_device &&
               static_cast<int64_t>(st.st_ino) == rd.source_inode;
    if (!same) {
        ::close(fd);
        return false;
    }
    rd.append_fd = fd;
    rd.append_open = 1;
    rd.append_origin = static_cast<int64_t>(st.st_size);
    rd.append_written = 0;
    return true;
}

// The file's length now, or -1 when it cannot be read.
int64_t current_length(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// True while the file is exactly the original followed by what the update
// wrote: no other program truncated it or wrote to it since it was opened.
bool still_ours(const ReaderFields& rd) {
    return current_length(rd.append_fd) == rd.append_origin + rd.append_written;
}

// Another program changed the file while the update was being appended.
// The file is now that program's: the update lets go of it without cutting
// or growing it, except for the bytes of its own last write (`last`), which
// went to the end of the changed file and are cut off again when they are
// still its end.
void let_go(DocContext* ctx, size_t last) {
    ReaderFields& rd = ctx->rd;
    const int64_t now = current_length(rd.append_fd);
    if (last > 0 && now >= static_cast<int64_t>(last)) {
        int r;
        do r = ::ftruncate(rd.append_fd, static_cast<off_t>(now - static_cast<int64_t>(last)));
        while (r != 0 && errno == EINTR);
    }
    ::fsync(rd.append_fd);
    ::close(rd.append_fd);
    rd.append_open = 0;
    rd.append_fd = -1;
    rd.append_failed = 1;
}

// Cuts the file back to its original length and closes it.  1 when the file
// is known to hold its original bytes again.
int roll_back(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (!rd.append_open) return 1;
    int ok = 1;
    int r = 0;
    // A file shorter than the original was cut by another program: growing
    // it back would fill it with zeros, so it is left as it is.
    const int64_t now = current_length(rd.append_fd);
    if (now < rd.append_origin) ok = 0;
    else
        do r = ::ftruncate(rd.append_fd, static_cast<off_t>(rd.append_origin)); while (r != 0 && errno == EINTR);
    if (r != 0) ok = 0;
    if (::fsync(rd.append_fd) != 0) ok = 0;
    ::close(rd.append_fd);
    rd.append_open = 0;
    rd.append_fd = -1;
    return ok;
}

}  // namespace

int out_append_attach(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->rd.input_name || !*ctx->rd.input_name) return 0;
    ReaderFields& rd = ctx->rd;
    if (rd.append_open) roll_back(ctx);
    rd.append_attached = 1;
    rd.append_failed = 0;
    rd.append_origin = -1;
    ctx->write = out_append_write;
    return 1;
}

size_t out_append_write(DocContext* ctx, const void* bytes, size_t n) {
    if (!doc_valid(ctx) || !ctx->rd.append_attached) return 0;
    ReaderFields& rd = ctx->rd;
    if (rd.append_failed) return 0;
    if (n == 0) return 0;
    if (!rd.append_open && !open_for_append(ctx)) {
        rd.append_failed = 1;
        return 0;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < n) {
        ssize_t k = ::write(rd.append_fd, p + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            rd.append_failed = 1;
            break;
        }
        done += static_cast<size_t>(k);
    }
    rd.append_written += static_cast<int64_t>(done);
    if (!rd.append_failed && !still_ours(rd)) {
        let_go(ctx, done);
        return 0;
    }
    return done;
}

int out_append_finish(DocContext* ctx) {
    if (!doc_valid(ctx)) return -1;
    ReaderFields& rd = ctx->rd;
    out_flush(ctx);
    bool failed = out_failed(ctx) != 0 || rd.append_failed != 0;
    if (rd.append_open && !failed && !still_ours(rd)) {
        let_go(ctx, 0);
        failed = true;
    }
    if (rd.append_open && !failed) {
        int r;
        do r = ::fsync(rd.append_fd); while (r != 0 && errno == EINTR);
        if (r != 0) {
            failed = true;
        } else {
            int fd = rd.append_fd;
            rd.append_open = 0;
            rd.append_fd = -1;
            if (::close(fd) != 0) {
                // The bytes were synced, but a close error means they may not
                // be what is on the disk: cut back to the original.
                int again = ::open(rd.input_name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (again >= 0) {
                    rd.append_fd = again;
                    rd.append_open = 1;
                }
                failed = true;
            }
        }
    }
    if (failed) {
        roll_back(ctx);
        rd.append_failed = 1;
        if (ctx->out) ctx->out->failed = 1;
    }
    if (rd.append_attached) ctx->write = nullptr;
    rd.append_attached = 0;
    return failed ? -1 : 1;
}

void out_append_abandon(DocContext* ctx) {
    if (!ctx) return;
    ReaderFields& rd = ctx->rd;
    if (rd.append_open) roll_back(ctx);
    rd.append_attached = 0;
}

int64_t out_append_original_length(const DocContext* ctx) {
    if (!doc_valid(ctx) || ctx->rd.append_origin < 0) return -1;
    return ctx->rd.append_origin;
}
