// A program of the job interface alone: it links the engine libraries but
// names no symbol of the image, text or stamp modules except the one call
// that wires them, so the linker keeps only what that call pulls in.  The
// values the job interface answers through those modules (image pages,
// sizes and resolutions, text width and height) must still be answered.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "support/test_support.h"

namespace {

const std::string kImages = std::string(FOLIO_FIXTURES) + "/images/";

TEST(JobInterfaceValues, AnsweredOnceTheStampLayerIsInstalled) {
    stamp_install_job_hooks();
    folio_test::TempDir dir;
    const int h = job_create_document(dir.file("out.pdf").c_str());
    ASSERT_GT(h, 0);
    const std::string png = kImages + "gray-5x3-150dpi.png";
    const std::string tif = kImages + "two-pages.tif";
    struct Case {
        const char* what;
        int code;
        const std::string& file;
        int want;
    } cases[] = {
        {"pages of a two-page TIFF", 201, tif, 2},
        {"pixel width", 202, png, 5},
        {"pixel height", 203, png, 3},
        {"horizontal resolution", 204, png, 150},
        {"vertical resolution", 205, png, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(job_get_value(h, c.code, 0, 0, c.file.c_str(), nullptr), c.want);
    }
    // The job's text font, Times-Roman 16 by default: "AB" is
    // (722 + 667) x 16 / 1000 points wide and one line of 16 high.
    EXPECT_EQ(job_get_value(h, 250, 0, 0, "AB", nullptr), 22);
    EXPECT_EQ(job_get_value(h, 251, 0, 0, "AB", nullptr), 16);
    doc_close_delete(job_handle_lookup(h));
    job_handle_free(h);
}

}  // namespace
