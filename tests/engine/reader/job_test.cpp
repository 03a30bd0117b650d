// Job interface: handle table, creators, option setter, merge inputs, tables
// and placement helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/reader/job.h"
#include "engine/reader/driver.h"
#include "support/test_support.h"

namespace {

using folio_test::TempDir;

// A registered context that stands for an opened source (mode 3) with the
// given input name, made without reading a file.
int fake_source(const char* input_name)
{
    // Builds the context by hand so that tests of source-only options need no real file; the name
    // is copied with util_strdup against this context.
    DocContext* ctx = doc_new_default();
    ctx->mode = JOB_MODE_SOURCE;
    ctx->rd.input_name = util_strdup(ctx, input_name);
    ctx->rd.page_count = 0;  // job_run then writes nothing
    // Passing 0 resets the whole page state (page 594 x 792, empty bookmark), as the JobDefaults
    // test checks.
    job_reset_defaults(ctx, 0);
    return job_handle_add(ctx);
}

// Undoes fake_source or any registered context; the context is fetched before its handle is
// released, since only the handle leads to it.
void drop(int handle)
{
    DocContext* ctx = job_handle_lookup(handle);
    job_handle_free(handle);
    doc_cleanup(ctx);  // a context that was never opened is not cleaned up by its deletion
    doc_delete(ctx);
}

// Handles run from 1 to JOB_MAX_HANDLES; 0 and 1024 lie outside the table, so lookup gives null
// and free gives 0.
TEST(JobHandles, TableOf1023)
{
    EXPECT_EQ(job_handle_lookup(0), nullptr);
    EXPECT_EQ(job_handle_lookup(1024), nullptr);
    EXPECT_EQ(job_handle_free(0), 0);
    EXPECT_EQ(job_handle_free(1024), 0);

    std::vector<int> handles;
    for (int i = 0; i < JOB_MAX_HANDLES; ++i) {
        int h = job_handle_add(doc_new_default());
        // Handles come out as 1, 2, 3 and so on only if the table starts empty, so every earlier
        // test in the run must free each handle it made.
        ASSERT_EQ(h, i + 1);
        handles.push_back(h);
    }
    // job_handle_of maps a context back to its handle; the round trip for 17 checks both
    // directions.
    EXPECT_EQ(job_handle_of(job_handle_lookup(17)), 17);
    // The 1024th live job cannot be created.
    TempDir dir;
    // With every slot taken, both creators return 0 and the open of a source returns -1.
    EXPECT_EQ(job_create_document(dir.file("a.pdf").c_str()), 0);
    EXPECT_EQ(merge_create_document(dir.file("m.pdf").c_str()), 0);
    EXPECT_EQ(job_open_source(FOLIO_FIXTURES "/missing.pdf", nullptr, 0), -1);
    // A creator that fails on a full table leaves no output file behind.
    EXPECT_FALSE(folio_test::file_exists(dir.file("a.pdf")));
    EXPECT_FALSE(folio_test::file_exists(dir.file("m.pdf")));
    // A freed handle is taken again first.
    drop(5);
    DocContext* again = doc_new_default();
    EXPECT_EQ(job_handle_add(again), 5);
    // Index 4 already held 5; the context in it is now `again`, and the final loop drops it with
    // the rest.
    handles[4] = 5;
    for (int h : handles) drop(h);
}

TEST(JobCreators, NamesAndRegistration)
{
    TempDir dir;
    // Null, empty and unreachable paths are all refused when the job is created, not later at run
    // time.
    EXPECT_EQ(job_create_document(nullptr), 0);
    EXPECT_EQ(job_create_document(""), 0);
    EXPECT_EQ(job_create_document(dir.file("no/such/folder/x.pdf").c_str()), 0);
    std::string name = dir.file("a.pdf");
    int h = job_create_document(name.c_str());
    ASSERT_GT(h, 0);
    // A name stays taken while a registered job owns it, so a second create with the same path
    // returns 0.
    EXPECT_EQ(job_name_is_free(name.c_str()), 0);
    EXPECT_EQ(job_create_document(name.c_str()), 0);  // already a registered job's file
    int v = job_create_document_version(dir.file("b.pdf").c_str(), 3);
    ASSERT_GT(v, 0);
    // The version argument 3 is stored as compatibility 15 on the new context.
    EXPECT_EQ(job_handle_lookup(v)->compatibility, 15);
    // job_run writes the file and releases the handle, so a second run on h finds nothing and
    // returns 0.
    EXPECT_EQ(job_run(h), 1);
    EXPECT_EQ(job_run(v), 1);
    EXPECT_EQ(job_run(h), 0);  // the handle is gone
    EXPECT_TRUE(folio_test::qpdf_check(name));
    // After the run the name is free again.
    EXPECT_EQ(job_name_is_free(name.c_str()), 1);
}

// One call to job_set_option: the option code, two integer arguments, two strings, and the
// expected return (1 accepted, 0 refused).
struct OptionCase {
    int code;
    intptr_t a, b;
    const char* s1;
    const char* s2;
    int result;
};

TEST(JobOptions, ResultsOnANewDocument)
{
    TempDir dir;
    int h = job_create_document(dir.file("o.pdf").c_str());
    ASSERT_GT(h, 0);
    // On a document made by job_create_document, the source-only codes 170 to 176 are all refused,
    // as are 100, 102 and 177. Empty text for 110 and a 109 size of 3 x 2 are also refused, and
    // 112 accepts 100 but not 101.
    const std::vector<OptionCase> cases = {
        {101, 2, 3, nullptr, nullptr, 1}, {101, 0, 0, nullptr, nullptr, 1}, {101, 1, 0, nullptr, nullptr, 0},
        {104, 10, 20, "30.5", nullptr, 1}, {106, 301, 12, nullptr, nullptr, 1}, {107, 0, 0, nullptr, nullptr, 1},
        {108, 0, 0, nullptr, nullptr, 1}, {109, 3, 2, nullptr, nullptr, 0}, {109, 20000, 500, nullptr, nullptr, 0},
        {110, 0, 0, "", nullptr, 0},      {110, 0, 0, "Mark", nullptr, 1},  {111, 0, 0, "Me", nullptr, 0},
        {112, 101, 0, nullptr, nullptr, 0}, {112, 100, 0, nullptr, nullptr, 1}, {121, 0x3, 0, nullptr, nullptr, 1},
        {122, 45, 0, nullptr, nullptr, 1}, {123, 1, 0, "ZIP", nullptr, 1},  {123, 1, 0, "jpeg", nullptr, 0},
        {123, 2, 0, "jpg", nullptr, 1},    {123, 9, 0, "any", nullptr, 1},   {124, 0, 0, nullptr, nullptr, 1},
        {125, 3, 0, nullptr, nullptr, 1},  {126, 5, 0, nullptr, nullptr, 1}, {128, 5, 0, nullptr, nullptr, 0},
        {170, 1, 1, nullptr, nullptr, 0},  {171, 1, 0, nullptr, nullptr, 0}, {172, 0, 0, "log", nullptr, 0},
        {174, 0, 0, nullptr, nullptr, 0},  {175, 0, 0, "a.pdf", nullptr, 0}, {176, 0, 0, "x", "y", 0},
        {100, 0, 0, nullptr, nullptr, 0},  {102, 0, 0, nullptr, nullptr, 0}, {177, 0, 0, nullptr, nullptr, 0},
    };
    // The code and first argument are streamed so that a failing row can be told apart from others
    // with the same code.
    for (const auto& c : cases)
        EXPECT_EQ(job_set_option(h, c.code, c.a, c.b, c.s1, c.s2), c.result) << "option " << c.code << " a=" << c.a;
    DocContext* ctx = job_handle_lookup(h);
    // The state left by the table: {106, 301, 12} gives Helvetica-Bold at size 12, and "30.5" from
    // code 104 becomes the image width.
    EXPECT_STREQ(ctx->page_defaults.font_name, "Helvetica-Bold");
    EXPECT_EQ(ctx->page_defaults.font_size, 12);
    EXPECT_EQ(ctx->page_defaults.image_width, 30.5f);
    EXPECT_EQ(ctx->open_mode, 2);  // bits 0x1 then 0x2: the later bit wins
    EXPECT_EQ(ctx->compatibility, 15);
    // Code 111 returned 0 above, yet its text "Me" is stored as the producer.
    EXPECT_STREQ(ctx->info.producer, "Me");
    // Handle 0 is never registered, so any option on it is refused.
    EXPECT_EQ(job_set_option(0, 101, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(job_run(h), 1);
}

TEST(JobOptions, RotationPageSizeAndFont)
{
    TempDir dir;
    int h = job_create_document(dir.file("p.pdf").c_str());
    ASSERT_GT(h, 0);
    DocContext* ctx = job_handle_lookup(h);
    // Angles snap to a multiple of 90: 45 gives 0 and 46 gives 90, 135 gives 90 and 136 gives 180,
    // and 316 wraps to 0. -90 gives 0, not 270.
    const std::pair<int, int> rotations[] = {{45, 0}, {46, 90}, {135, 90}, {136, 180}, {226, 270}, {315, 270}, {316, 0}, {-90, 0}};
    for (auto [angle, expected] : rotations) {
        job_set_option(h, 122, angle, 0, nullptr, nullptr);
        EXPECT_EQ(ctx->page_defaults.rotation, expected) << angle;
    }
    const struct {
        intptr_t a, b;
        float w, h;
    } sizes[] = {{1, 1, 842, 1190}, {3, 3, 421, 595}, {6, 6, 612, 1008}, {10, 14399, 10, 14399}};
    for (const auto& s : sizes) {
        ASSERT_EQ(job_set_option(h, 109, s.a, s.b, nullptr, nullptr), 1);
        EXPECT_EQ(ctx->page_defaults.page_width, s.w);
        EXPECT_EQ(ctx->page_defaults.page_height, s.h);
        EXPECT_EQ(ctx->page_defaults.page_open, 1);
    }
    const struct {
        intptr_t a;
        const char* s1;
        const char* name;
    } fonts[] = {{1, "MyFont", "MyFont"}, {2, nullptr, "Times-Roman"}, {500, nullptr, "ZapfDingbats"}, {999, nullptr, "Times-Roman"}};
    for (const auto& f : fonts) {
        job_set_option(h, 106, f.a, 0, f.s1, nullptr);
        EXPECT_STREQ(ctx->page_defaults.font_name, f.name);
    }
    std::string long_name(100, 'x');
    job_set_option(h, 106, 1, 0, long_name.c_str(), nullptr);
    // A 100-character name is stored cut to 63 characters.
    EXPECT_EQ(std::strlen(ctx->page_defaults.font_name), 63u);
    // Code 110 puts a bookmark on the page that is still open; the run then closes that page.
    ASSERT_EQ(job_set_option(h, 110, 0, 0, "Last page", nullptr), 1);
    ASSERT_EQ(job_run(h), 1);  // ends the open page with its bookmark
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("p.pdf"), &message)) << message;
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("p.pdf")), 4);
}

TEST(JobOptions, SplitSettingsOnASource)
{
    int h = fake_source("/in/book.pdf");
    ASSERT_GT(h, 0);
    DocContext* ctx = job_handle_lookup(h);
    // A split (170) with a = 1 and b = 2 needs range text: "1-3;x", empty text and "1-3; 5" are
    // refused, while "per 5" and "1,3;5-" are accepted. b = 3 with no text and a = 4 are refused.
    // Page size (109) and merge inputs (175) are refused on a source.
    const std::vector<OptionCase> cases = {
        {170, 1, 2, "1-3;x", nullptr, 0}, {170, 1, 2, "", nullptr, 0}, {170, 1, 2, "1-3; 5", nullptr, 0},
        {170, 1, 3, nullptr, nullptr, 0}, {170, 4, 1, nullptr, nullptr, 0},
        {170, 1, 2, "per 5", nullptr, 1}, {170, 1, 2, "1,3;5-", "/out/p", 1}, {170, 2, 7, nullptr, nullptr, 1},
        {171, 0, 0, nullptr, nullptr, 0}, {172, 0, 0, "", nullptr, 0}, {172, 0, 0, "/tmp/l.txt", nullptr, 1},
        {174, 0, 0, nullptr, nullptr, 1}, {176, 0, 0, nullptr, "pw", 1}, {175, 0, 0, "a.pdf", nullptr, 0},
        {109, 2, 2, nullptr, nullptr, 0},
        // Outputs of a split are raw copies that cannot be encrypted.
        {105, 16, 7, "owner", "user", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(job_set_option(h, c.code, c.a, c.b, c.s1, c.s2), c.result) << c.code << " " << (c.s1 ? c.s1 : "");
    // Code 105 was refused above, so encryption stays off.
    EXPECT_EQ(ctx->crypt.encrypt, 0);
    // The last split call, {170, 2, 7}, replaced the earlier ones. The range text is gone, and the
    // prefix is taken from the input name again, not from "/out/p".
    EXPECT_EQ(job_settings(ctx)->split_type, 2);
    EXPECT_EQ(job_settings(ctx)->split_sub, 7);
    EXPECT_STREQ(job_settings(ctx)->output_prefix, "/in/book");
    EXPECT_EQ(job_settings(ctx)->range_text, nullptr);
    EXPECT_STREQ(job_settings(ctx)->log_path, "/tmp/l.txt");
    EXPECT_STREQ(job_settings(ctx)->password2, "pw");
    drop(h);

    // A name without a 4-character extension is the prefix as it is.
    const std::pair<const char*, const char*> prefixes[] = {
        {"/in/book.pdf", "/in/book"}, {"/in/book", "/in/book"}, {"/in/a.b/book.tiff", "/in/a.b/book.tiff"}, {"x.pdf", "x"}};
    // The last four characters are cut only when they form a dot and three letters. "book.tiff"
    // keeps its five-character extension, and "/in/book" has nothing to cut.
    for (auto [input, prefix] : prefixes) {
        int s = fake_source(input);
        ASSERT_EQ(job_set_option(s, 170, 1, 1, nullptr, nullptr), 1);
        EXPECT_STREQ(job_settings(job_handle_lookup(s))->output_prefix, prefix) << input;
        drop(s);
    }
}

TEST(JobOptions, MergeInputs)
{
    TempDir dir;
    int h = merge_create_document(dir.file("m.pdf").c_str());
    ASSERT_GT(h, 0);
    DocContext* ctx = job_handle_lookup(h);
    // A refused range text still returns 0, but the input is kept, marked
    // refused, so that the run reports it at its place.
    const std::vector<OptionCase> cases = {
        {175, 0, 0, "", nullptr, 0},         {175, 0, 0, "a.pdf", "1-3;x", 0}, {175, 0, 0, "a.pdf", "per 2", 0},
        {175, 0, 0, "a.pdf", nullptr, 3},    {175, 0, 0, "b.pdf", "ALL PAGES", 4}, {175, 0, 0, "c.pdf", "2-4", 5},
        {175, 1, 9, nullptr, nullptr, 1},    {175, 1, 4, nullptr, nullptr, 1},
        {170, 1, 1, nullptr, nullptr, 0},    {171, 0, 0, nullptr, nullptr, 0},
        // A merge output is made of raw copies that cannot be encrypted.
        {105, 5, 1, "owner", "user", 0},
    };
    // Adding returns the new input count (3, 4, 5 after the two refused ones). {175, 1, n} removes
    // input n counting from 1: 9 returns 1 but removes nothing, and 4 removes b.pdf.
    for (const auto& c : cases)
        EXPECT_EQ(job_set_option(h, c.code, c.a, c.b, c.s1, c.s2), c.result) << c.code << " " << (c.s1 ? c.s1 : "");
    EXPECT_EQ(ctx->crypt.encrypt, 0);
    const JobSettings* j = job_settings(ctx);
    ASSERT_NE(j, nullptr);
    // 5 inputs less b.pdf leave the three a.pdf entries and c.pdf.
    ASSERT_EQ(j->merge_count, 4);
    const struct {
        const char* name;
        const char* range;
        int refused;
    } inputs[] = {{"a.pdf", "1-3;x", 1}, {"a.pdf", "per 2", 1}, {"a.pdf", nullptr, 0}, {"c.pdf", "2-4", 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(j->merge_inputs[i].name, inputs[i].name) << i;
        EXPECT_STREQ(j->merge_inputs[i].range, inputs[i].range) << i;
        EXPECT_EQ(j->merge_inputs[i].refused, inputs[i].refused) << i;
    }
    // The direct call refuses place 0 and place 5 past the count of 4 by returning 0.
    EXPECT_EQ(merge_remove_input(ctx, 0), 0);
    EXPECT_EQ(merge_remove_input(ctx, 5), 0);
    // Inputs grow past the first 100 places.
    for (int i = 0; i < 250; ++i) merge_add_input(ctx, "x.pdf", nullptr);
    // 4 existing inputs plus 250 added make 254.
    EXPECT_EQ(job_settings(ctx)->merge_count, 254);
    // Remove them all again so that running writes no records of missing inputs.
    while (job_settings(ctx)->merge_count) merge_remove_input(ctx, 1);
    // A merge with no inputs still runs and returns 1.
    EXPECT_EQ(job_run(h), 1);
}

TEST(JobTables, Base14AndPermissionBits)
{
    char name[PAGE_FONT_NAME_SIZE];
    const std::pair<int, const char*> fonts[] = {{100, "Times-Roman"},   {103, "Times-BoldItalic"},
                                                 {203, "Courier-BoldOblique"}, {303, "Helvetica-BoldOblique"},
                                                 {400, "Symbol"},        {500, "ZapfDingbats"}};
    for (auto [code, expected] : fonts) {
        // Names and codes round-trip for each listed font.
        ASSERT_EQ(job_base14_name(name, code), 1);
        EXPECT_STREQ(name, expected);
        EXPECT_EQ(job_base14_code(expected), code);
    }
    // 104 has no name, so 0 is returned.
    EXPECT_EQ(job_base14_name(name, 104), 0);
    // Lookup by name ignores case: "helvetica-bold" gives 301.
    EXPECT_EQ(job_base14_code("helvetica-bold"), 301);
    EXPECT_EQ(job_base14_code("Arial"), 0);

    // job_permission_bit sets bit n - 1: 3 gives 1 << 2 = 4 and 12 gives 1 << 11 = 2048.
    int32_t mask = 0;
    job_permission_bit(&mask, 3);
    job_permission_bit(&mask, 12);
    EXPECT_EQ(mask, 4 + 2048);
}

TEST(JobTables, ImageTypes)
{
    TempDir dir;
    const std::pair<std::string, int> files[] = {
        {"II*\0", 1}, {"MM\0*", 1}, {"\xFF\xD8\xFF\xE0", 2}, {"GIF89a", 3}, {"\x89PNG\r\n", 4}, {"%PDF-1.4", 0}, {"", 0}};
    int i = 0;
    // The type depends on the first bytes only. An unknown header, an empty file or a missing file
    // gives 0. Strings built from these literals stop at their first NUL byte.
    for (const auto& [bytes, type] : files) {
        std::string path = dir.file("img" + std::to_string(i++));
        folio_test::write_file(path, bytes);
        // i has already been incremented here, so the message shows the case number counting from
        // 1.
        EXPECT_EQ(job_image_type(path.c_str()), type) << i;
    }
    EXPECT_EQ(job_image_type(dir.file("missing").c_str()), 0);
}

TEST(JobPlacement, PositionCodes)
{
    DocContext* ctx = doc_new_default();
    job_reset_defaults(ctx, 0);  // page 594 x 792
    struct Case {
        int rotation, code, x, y;
    };
    // The box is 100 x 100 with margins 10 and 20 on a 594 x 792 page. For example, code -3 gives
    // x = 594 - 100 - 10 = 484, -5 gives y = 792 - 100 - 20 = 672, and -2 centres x at (594 - 100)
    // / 2 = 247.
    const Case cases[] = {
        {0, -1, 10, 20},      {0, -2, 247, 20},   {0, -3, 484, 20},   {0, -4, 484, 346},  {0, -5, 484, 672},
        {0, -6, 247, 672},    {0, -7, 10, 672},   {0, -8, 10, 346},   {0, -9, 247, 346},
        {90, -1, 10, 672},    // shows at the top left of the turned page
        {180, -1, 484, 672},  {270, -1, 484, 20}, {90, -9, 247, 346}, {90, -8, 247, 672},
    };
    for (const auto& c : cases) {
        ctx->page_defaults.drawn_rotation = c.rotation;
        int x = c.code, y = c.code, cx = 0, cy = 0;
        // x and y carry the position code in and the coordinates out; cx and cy receive the
        // centre, which is half the box, 50, past each coordinate.
        job_place_box(ctx, 100, 100, 10, 20, &x, &y, &cx, &cy);
        EXPECT_EQ(x, c.x) << c.rotation << " " << c.code;
        EXPECT_EQ(y, c.y) << c.rotation << " " << c.code;
        EXPECT_EQ(cx, c.x + 50);
        EXPECT_EQ(cy, c.y + 50);
    }
    // Explicit coordinates stay; the centre is then measured from the margins.
    ctx->page_defaults.drawn_rotation = 0;
    int x = 33, y = 44, cx = 0, cy = 0;
    // With x = 33 and y = 44 given, the 100 x 60 box has centre 10 + 50 = 60 and 20 + 30 = 50.
    job_place_box(ctx, 100, 60, 10, 20, &x, &y, &cx, &cy);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    EXPECT_EQ(cx, 60);
    EXPECT_EQ(cy, 50);

    const struct {
        int rotation;
        float x, y;
    } vectors[] = {{0, 3, -4}, {90, 4, 3}, {180, -3, 4}, {270, -4, -3}};
    for (const auto& v : vectors) {
        ctx->page_defaults.drawn_rotation = v.rotation;
        float ox = 0, oy = 0;
        // The vector (3, 4) is mapped by drawn_rotation to the values in the table above.
        job_page_vector(ctx, 3, 4, &ox, &oy);
        EXPECT_EQ(ox, v.x);
        EXPECT_EQ(oy, v.y);
    }
    doc_delete(ctx);
}

TEST(JobPlacement, Rotation)
{
    float x = 1, y = 0;
    // Positive angles turn clockwise, so (1, 0) goes to (0, -1).
    job_rotate_point(&x, &y, 90);  // clockwise
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, -1, 1e-5);
    const struct {
        float angle, w, h;
    } cases[] = {{0, 100, 50}, {90, 50, 100}, {180, 100, 50}, {450, 50, 100}, {-90, 50, 100},
                 {45, 75 * std::sqrt(2.0f) * 1.0f, 75 * std::sqrt(2.0f)}};
    for (const auto& c : cases) {
        float w = 100, h = 50;
        // At 90, 450 and -90 the 100 x 50 extent swaps sides. At 45 both sides are (100 + 50)
        // times cos 45, about 106.07.
        job_rotated_extent(&w, &h, c.angle);
        EXPECT_NEAR(w, c.w, 1e-3) << c.angle;
        EXPECT_NEAR(h, c.h, 1e-3) << c.angle;
    }
}

TEST(JobDefaults, ResetKeepsOrClearsThePage)
{
    DocContext* ctx = doc_new_default();
    ctx->page_defaults.page_width = 100;
    ctx->page_defaults.font_size = 9;
    std::strcpy(ctx->page_defaults.bookmark, "b");
    ctx->page_defaults.drawn_rotation = 90;
    // Passing 1 resets the font size to 16 but keeps the page width and the bookmark.
    job_reset_defaults(ctx, 1);
    EXPECT_EQ(ctx->page_defaults.font_size, 16);
    EXPECT_EQ(ctx->page_defaults.page_width, 100);
    EXPECT_STREQ(ctx->page_defaults.bookmark, "b");
    // Passing 0 also restores the page, clears the bookmark and rotation, and sets the encoding
    // and margins.
    job_reset_defaults(ctx, 0);
    EXPECT_EQ(ctx->page_defaults.page_width, 594);
    EXPECT_EQ(ctx->page_defaults.page_height, 792);
    EXPECT_STREQ(ctx->page_defaults.bookmark, "");
    EXPECT_EQ(ctx->page_defaults.drawn_rotation, 0);
    EXPECT_STREQ(ctx->page_defaults.encoding, "host");
    EXPECT_EQ(ctx->page_defaults.margin_left, 64);
    doc_delete(ctx);
}

}  // namespace

namespace {

// The job settings hang off the document: made on first use, emptied at
// every open except for the info-only flag that governs that open, and
// released with the document (the sanitizer build checks the release).
TEST(JobSettingsRecord, MadeOnFirstUseAndResetAtOpen)
{
    // doc_new attaches no settings. The record is made by the first job_settings call and found
    // again by later calls.
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(doc_attached(ctx, DOC_SLOT_JOB), nullptr);
    EXPECT_EQ(source_info_only(ctx), 0);
    JobSettings* j = job_settings(ctx);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(job_settings(ctx), j);
    EXPECT_EQ(doc_attached(ctx, DOC_SLOT_JOB), j);
    // Merge adds return the new count, whether the input is refused or not.
    ASSERT_EQ(merge_add_input(ctx, "a.pdf", "1-2"), 1);
    ASSERT_EQ(merge_add_refused_input(ctx, "b.pdf", "x"), 2);
    ASSERT_EQ(source_set_info_only(ctx, 1), 1);
    j->split_type = 1;
    // The reset empties the merge list and split type but keeps the info-only flag.
    doc_reset_tables(ctx);
    EXPECT_EQ(j->merge_count, 0);
    EXPECT_EQ(j->merge_inputs, nullptr);
    EXPECT_EQ(j->split_type, 0);
    EXPECT_EQ(source_info_only(ctx), 1);
    doc_delete(ctx);
    // A null context has no settings.
    EXPECT_EQ(job_settings(nullptr), nullptr);
}

// The info-only flag set before the open reaches the reader through the
// record: a page-count probe reads an encrypted file that a split refuses.
TEST(JobSettingsRecord, InfoOnlyOpenReadsAnEncryptedSource)
{
    const std::string encrypted = FOLIO_FIXTURES "/jobs/encrypted.pdf";
    // The split refuses the encrypted file, while the page-count probe reads it.
    EXPECT_EQ(split_open_source(encrypted.c_str()), JOB_OPEN_FAILED);
    EXPECT_GT(job_probe_page_count(encrypted.c_str(), nullptr), 0);
}

// A source opened with the temporary-copy flag keeps it in its settings;
// closing it never deletes a "smtemp.pdf" that someone else left.
TEST(JobSettingsRecord, TemporaryCopyFlag)
{
    TempDir dir;
    const std::string shared = dir.file("smtemp.pdf");
    folio_test::write_file(shared, "someone else's");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // TMPDIR is pointed at the folder holding the existing smtemp.pdf, so any temporary copy lands
    // next to it.
    setenv("TMPDIR", dir.path().c_str(), 1);
    // The last argument 1 asks for the temporary copy, which is recorded as temp_copy.
    int h = job_open_source(FOLIO_FIXTURES "/jobs/pages3.pdf", nullptr, 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(job_settings(job_handle_lookup(h))->temp_copy, 1);
    EXPECT_EQ(job_run(h), 1);
    // TMPDIR is restored before the file is checked, so later tests see the original environment.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(folio_test::read_file(shared), "someone else's");
}

}  // namespace
