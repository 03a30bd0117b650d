// The job interface's image values (codes 201..205), answered by the image
// module for the reader library once the stamp layer installs its prober.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/image_test_util.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

// Codes 202 and 203 give the 40 x 30 pixels of the generated images, 204 and 205 the PNG's
// resolution, and 201 the page count; a missing file or a PPM gives 0.
TEST(JobImageValue, SizesResolutionsAndTiffPages) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), image_test::make_ppm(40, 30));
    const std::string cd = "cd '" + dir.path() + "' && ";
    // 3780 pixels per metre is 96 dots per inch (3780 x 0.0254 = 96.01), and two.tif joins two
    // one-page TIFFs.
    if (!image_test::sh(cd + "pnmtopng -size \"3780 3780 1\" base.ppm > f.png") ||
        !image_test::sh(cd + "pnmtojpeg base.ppm > f.jpg") ||
        !image_test::sh(cd + "pnmtotiff base.ppm > a.tif 2>/dev/null && pnmtotiff base.ppm > b.tif 2>/dev/null && tiffcp a.tif b.tif two.tif"))
        GTEST_SKIP() << "netpbm or libtiff tools missing";
    stamp_install_job_hooks();
    const int h = job_create_document(dir.file("out.pdf").c_str());
    ASSERT_GT(h, 0);
    int w = 0, ht = 0;
    const intptr_t pw = reinterpret_cast<intptr_t>(&w), ph = reinterpret_cast<intptr_t>(&ht);
    struct Case {
        const char* file;
        int code;
        int expected;
    } cases[] = {
        {"f.png", 202, 40}, {"f.png", 203, 30}, {"f.jpg", 202, 40}, {"f.jpg", 203, 30},
        {"two.tif", 202, 40}, {"f.png", 204, 96}, {"f.png", 205, 96},
        {"two.tif", 201, 2}, {"f.png", 201, 1}, {"missing.png", 202, 0}, {"base.ppm", 202, 0},
    };
    for (const Case& c : cases) {
        // Both outputs are reset to -1 so that the 202 check sees what this call wrote through the
        // pointers, not what an earlier case left.
        w = ht = -1;
        EXPECT_EQ(job_get_value(h, c.code, pw, ph, dir.file(c.file).c_str(), "0"), c.expected)
            << c.file << " " << c.code;
        if (c.code == 202 && c.expected > 0) {
            EXPECT_EQ(w, 40);
            EXPECT_EQ(ht, 30);
        }
    }
    // The context is looked up while the handle still maps to it, then closed, and only then is
    // the handle freed.
    DocContext* ctx = job_handle_lookup(h);
    doc_close_delete(ctx);
    job_handle_free(h);
}

}  // namespace
