// stamp_image: pages made from image files or a raw bitmap in memory, the
// image stamp drawn on the page being written, and the program-folder file
// name.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "engine/content/gstate.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/outline.h"
#include "engine/core/param.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_convert.h"

namespace {

constexpr int kTiff = 1, kJpeg = 2, kGif = 3, kPng = 4;
constexpr int32_t kBegunByImage = 1;
// More frames than any TIFF the reader opens: a bound on the frame loop.
constexpr int32_t kMaxFrames = 65535;

// The picture type from the first 10 bytes of a file: 1 TIFF, 2 JPEG, 3 GIF,
// 4 PNG, 0 another; -1 when the file cannot give 10 bytes.
int picture_type(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return -1;
    unsigned char h[10];
    const size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (n != sizeof h) return -1;
    if ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M')) return kTiff;
    if (h[0] == 0xFF && h[1] == 0xD8) return kJpeg;
    if (h[0] == 'G' && h[1] == 'I' && h[2] == 'F') return kGif;
    if (h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G') return kPng;
    return 0;
}

// True when the picture (frame) is known to be 14400 pixels or more in
// either direction before it is opened: opening writes its image object, so
// a picture that is refused for its size is probed first where the reader
// can (TIFF, JPEG, PNG).
bool known_too_large(DocContext* ctx, const std::string& name, int type, int32_t frame) {
    if (type != kTiff && type != kJpeg && type != kPng) return false;
    uint32_t w = 0, h = 0;
    if (image_probe_size(ctx, name.c_str(), type, frame, &w, &h) != 1) return false;
    return w >= uint32_t(STAMP_SIZE_LIMIT) || h >= uint32_t(STAMP_SIZE_LIMIT);
}

bool page_stream_open(const DocContext* ctx) { return doc_scope(ctx) == DOC_SCOPE_PAGE && ctx->in_stream; }

// Begins a page of the picture's size for an image operation.
bool begin_image_page(DocContext* ctx, float w, float h) {
    if (!doc_begin_page(ctx, w, h)) return false;
    ctx->page_defaults.page_open = 1;
    ctx->page_defaults.page_begun_by = kBegunByImage;
    return true;
}

// Draws an open picture on the open page by the job's image placement, closes
// it, and ends the page when an image operation began it.
void place_on_page(DocContext* ctx, int32_t image, float iw, float ih) {
    PageDefaults& j = ctx->page_defaults;
    const float sx = j.image_width > 0 ? j.image_width / iw : 1.0f;
    const float sy = j.image_height > 0 ? j.image_height / ih : 1.0f;
    const float hh = j.image_height > 0 ? j.image_height : j.page_height;
    const float left = float(j.page_box_left);
    const float bottom = float(j.page_box_bottom);
    const int32_t level = ctx->draw.gstate_level;
    gs_save(ctx);
    if (ctx->draw.gstate_level == level + 1) {
        gs_scale(ctx, sx, sy);
        image_place(ctx, image, (left + float(j.image_x)) / sx,
                    (bottom + j.page_height - float(j.image_y) - hh) / sy, 1);
        gs_restore(ctx);
    }
    image_close(ctx, image);
    if (j.page_begun_by == kBegunByImage) {
        if (j.bookmark[0]) {
            outline_add(ctx, j.bookmark, 0, 1);
            j.bookmark[0] = '\0';
        }
        doc_end_page(ctx);
        j.page_open = 0;
        j.page_begun_by = 0;
        j.image_x = 0;
        j.image_y = 0;
        j.image_width = 0;
        j.image_height = 0;
    }
}

// Places one opened picture as a page (or on the open page).  1, -1 for a
// picture too large for a page, 0 when no page can be begun.  The picture is
// closed in every case.
int picture_to_page(DocContext* ctx, int32_t image) {
    const float iw = param_get_image_size(ctx, 1, image);
    const float ih = param_get_image_size(ctx, 2, image);
    if (!(iw >= 1) || !(ih >= 1)) {
        image_close(ctx, image);
        return 0;
    }
    if (!page_stream_open(ctx)) {
        if (iw >= float(STAMP_SIZE_LIMIT) || ih >= float(STAMP_SIZE_LIMIT)) {
            image_close(ctx, image);
            return -1;
        }
        if (!begin_image_page(ctx, float(int32_t(iw)), float(int32_t(ih)))) {
            image_close(ctx, image);
            return 0;
        }
    }
    place_on_page(ctx, image, iw, ih);
    return 1;
}

}  // namespace

int stamp_add_image_pages(int handle, const char* file_name) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx) || !file_name || !*file_name) return 0;
    std::string name(file_name);
    int type = picture_type(name);
    if (type < 0) return 0;
    // The converted copy, when there is one, is deleted on every path.
    StampConvertedFile converted;
    if (type != kTiff && type != kJpeg && type != kPng) {
        if (!stamp_convert_image_file(ctx, file_name, converted.name())) return 0;
        name = converted.name();
        type = picture_type(name);
        if (type < 0) return 0;
    }
    PageDefaults& j = ctx->page_defaults;
    if (type != kTiff) {
        if (type != kJpeg && type != kGif && type != kPng) return 0;
        if (!page_stream_open(ctx) && known_too_large(ctx, name, type, 0)) return -1;
        const int32_t image = image_open_file_by_code(ctx, type, name.c_str());
        if (image < 0) return 0;
        return picture_to_page(ctx, image);
    }

    // A TIFF: every frame, or the job's image frames.
    const bool frames_set = j.image_first_frame >= 1 && j.image_frame_count >= 1;
    const int32_t want = frames_set ? j.image_frame_count : 0;
    int32_t frame = frames_set ? j.image_first_frame : 1;
    if (frames_set) {
        // The frames apply to this file only.
        j.image_first_frame = 1;
        j.image_frame_count = 0;
    }
    const int count = tiff_in_page_count(ctx, name.c_str());
    int32_t added = 0;
    int result = 1;
    for (int32_t pass = 0; pass < kMaxFrames; ++pass) {
        if (frame > count) break;  // every frame is done
        if (!page_stream_open(ctx) && known_too_large(ctx, name, kTiff, frame)) {
            result = -1;
            break;
        }
        const int32_t image = image_open_file_page(ctx, kTiff, name.c_str(), frame);
        // A frame the file lists that does not open is a failure, not the
        // end of the file: the pages of earlier frames stay.
        if (image < 0) {
            result = 0;
            break;
        }
        ++frame;
        const int r = picture_to_page(ctx, image);
        if (r != 1) {
            result = r;
            break;
        }
        ++added;
        if (frames_set && added >= want) break;
    }
    if (result == 1 && added == 0) result = 0;
    return result;
}

int stamp_add_raw_image_page(int handle, const void* data, int32_t width, int32_t height, int32_t bits,
                             int64_t length) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx) || !data) return 0;
    if (bits != 1 && bits != 8 && bits != 24) return 0;
    if (width < 1 || height < 1 || width >= STAMP_SIZE_LIMIT || height >= STAMP_SIZE_LIMIT) return 0;
    const int64_t row = (int64_t(width) * bits + 7) / 8;
    const int64_t need = row * height;
    if (length < need || need > INT32_MAX) return 0;
    const int32_t components = bits == 24 ? 3 : 1;
    const int32_t bpc = bits == 1 ? 1 : 8;
    const int32_t image =
        image_open_data(ctx, "raw", "memory", data, int32_t(need), width, height, components, bpc, nullptr);
    if (image < 0) return 0;
    return picture_to_page(ctx, image) == 1 ? 1 : 0;
}

int stamp_render_image(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                       int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                       int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page) {
    if (!doc_valid(ctx) || !file || !*file) return 0;
    if (!page_stream_open(ctx) || width < 0 || height < 0) return 0;
    const int type = picture_type(file);
    if (known_too_large(ctx, file, type, 1)) return -1;
    int32_t image = -1;
    if (type == kTiff)
        image = image_open_file_page(ctx, kTiff, file, 1);
    else if (type == kJpeg || type == kGif || type == kPng)
        image = image_open_file_by_code(ctx, type, file);
    if (image < 0) return 0;
    const float iw = param_get_image_size(ctx, 1, image);
    const float ih = param_get_image_size(ctx, 2, image);
    if (iw >= float(STAMP_SIZE_LIMIT) || ih >= float(STAMP_SIZE_LIMIT)) {
        image_close(ctx, image);
        return -1;
    }
    if (!(iw >= 1) || !(ih >= 1)) {
        image_close(ctx, image);
        return 0;
    }

    int32_t w, h;
    float sx, sy;
    if (width == 0) {
        w = int32_t(iw);
        sx = 1;
    } else {
        w = width;
        sx = float(width) / iw;
    }
    if (height == 0) {
        h = int32_t(ih);
        sy = 1;
    } else {
        h = height;
        sy = float(height) / ih;
    }
    // The percentages apply only where the size leaves the picture unscaled.
    if (scale_x > 0 && sx == 1.0f) {
        sx = float(scale_x) * 0.01f;
        w = stamp_truncate(double(w) * scale_x * 0.01);
    }
    if (scale_y > 0 && sy == 1.0f) {
        sy = float(scale_y) * 0.01f;
        h = stamp_truncate(double(h) * scale_y * 0.01);
    }
    if (w < 1 || h < 1) {
        image_close(ctx, image);
        return 0;
    }
    if (x == 0) x = 1;
    if (y == 0) y = 1;

    StampPlacement p;
    if (!stamp_place(ctx, &p, x, y, w, h, rotation, offset_x, offset_y, true) || !stamp_begin_drawing(ctx, &p)) {
        image_close(ctx, image);
        return 0;
    }
    gs_scale(ctx, sx, sy);
    float rect[4];
    if (p.rotation != 0) {
        stamp_link_rect(&p, 0, 0, rect);
        image_place(ctx, image, -float(p.w0) / 2 / sx, -float(p.h0) / 2 / sy, 1);
    } else {
        const float X = stamp_page_x(&p, float(p.x));
        const float Y = stamp_page_y(&p, float(p.h) + float(p.y));
        stamp_link_rect(&p, X, Y, rect);
        image_place(ctx, image, X / sx, Y / sy, 1);
    }
    stamp_add_link(ctx, rect, link_kind, link_target, link_page);
    image_close(ctx, image);
    stamp_finish(ctx, &p, layer);
    return 1;
}

int stamp_program_folder_file(std::string& out, const char* name) {
    out.clear();
    if (!name || !*name || std::strchr(name, '/')) return 0;
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf)) return 0;
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return 0;
    path.resize(slash + 1);
    path += name;
    if (path.size() >= PATH_MAX) return 0;
    out = path;
    return 1;
}
