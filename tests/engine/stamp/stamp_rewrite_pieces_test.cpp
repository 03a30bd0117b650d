// Stamps drawn on every page of a file opened for rewriting give the same
// update whether the file is read whole or, above the whole-read bound
// (made small here), in pieces: the text stamps' fonts and the shapes'
// resources are merged into resource dictionaries read through the pieces.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/core/source_bound.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_text.h"
#include "platform/platform.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 5, 6, 7, 8, 9, 0, 3, 60}; }

// Stamps a page number, a turned outline text and a line on every page of
// the file at path, read whole (bound 0: the computed one) or under the
// given bound.  The file's bytes after the update (its streams not
// compressed), with what is fresh for every update blanked: the /ID
// digests and the font resource names the text stamps draw with; "" when
// anything failed.
std::string stamp_every_page(const std::string& path, const std::string& bytes, int64_t bound, bool* in_pieces) {
    plat_set_time_source(&fixed_time);
    source_set_whole_limit(bound);
    write_file(path, bytes);
    std::string after;
    const int h = job_open_for_rewrite(path.c_str());
    if (h > 0) {
        DocContext* ctx = job_handle_lookup(h);
        *in_pieces = ctx->rd.pieces != nullptr && ctx->rd.image == nullptr;
        ctx->compression = 0;
        bool ok = stamp_add_text(h, -6, -6, 0, 0, "Page \\p of \\c", 0, 0, 0, -12, 0, 0, 0, "Helvetica", 10, 0,
                                 nullptr, 0) == 1 &&
                  stamp_add_text(h, -9, -9, 0, 0, "DRAFT", 0x2020C0, 0, 0, 0, 45, 0, 1, "Helvetica-Bold", 60, 0,
                                 nullptr, 0) == 1 &&
                  stamp_add_shape(h, -2, -2, 1, 0x606060, 0, 20, 0, 0, 80, 0) == 1;
        for (int i = 0; ok && i < ctx->rd.page_count; ++i) {
            ok = reader_begin_page_overlay(ctx, i) == 1 && stamp_draw_all(ctx) == 3 &&
                 reader_end_page_overlay(ctx, i) == 1;
        }
        if (job_run(h) == 1 && ok) after = read_file(path);
    }
    source_set_whole_limit(0);
    plat_set_time_source(nullptr);
    after = std::regex_replace(after, std::regex(R"(<[0-9A-F]{32}>)"), "<>");
    return std::regex_replace(after, std::regex(R"(/F[A-Z]{5}[0-9]+)"), "/F");
}

}  // namespace

TEST(StampRewritePieces, StampsGiveTheSameUpdateAsOnTheFileReadWhole) {
    stamp_install_job_hooks();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"pages sharing a font through their resources", folio_test::many_pages_pdf(12, 3000)},
        {"inherited resources and boxes, a turned page",
         read_file(std::string(FOLIO_FIXTURES) + "/pdf/inherited.pdf")},
        {"offsets counted from a header after leading bytes",
         read_file(std::string(FOLIO_FIXTURES) + "/pdf/header_offset.pdf")},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool whole_in_pieces = true, in_pieces = false;
        const std::string whole = stamp_every_page(path, c.bytes, 0, &whole_in_pieces);
        const std::string pieces = stamp_every_page(path, c.bytes, 64, &in_pieces);
        ASSERT_FALSE(whole.empty());
        ASSERT_FALSE(pieces.empty());
        EXPECT_FALSE(whole_in_pieces);
        EXPECT_TRUE(in_pieces);
        size_t at = 0;
        while (at < pieces.size() && at < whole.size() && pieces[at] == whole[at]) ++at;
        EXPECT_TRUE(pieces == whole) << "sizes " << pieces.size() << " and " << whole.size()
                                     << ", first difference at " << at << ": "
                                     << pieces.substr(at > 60 ? at - 60 : 0, 120) << " against "
                                     << whole.substr(at > 60 ? at - 60 : 0, 120);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    }
}
