// Tests of the raw object copier: renumbering helpers as tables, and whole
// copies of every page of a source into new outputs checked with qpdf and
// pdftoppm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/copy.h"
#include "engine/reader/reader.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// ---- a small builder of classic-xref PDFs ------------------------------------

struct Obj {
    // Written as "N 0 obj", so the generation is always 0.
    int number;
    std::string body;
};

// Objects are written in the given order, and each "N 0 obj" offset is recorded from the start of
// the data, prefix included. One xref subsection then runs from 0 to the highest number. Numbers
// never given become free entries with offset 0, so objects 1, 2, 4 and 5 yield "0 6" with 0 and 3
// free. The trailer's /Root is always object 1, and a number given twice keeps the later offset.
std::string build_pdf(const std::vector<Obj>& objects, const std::string& trailer_extra = "",
                      const std::string& prefix = "") {
    // The second line is a comment of high bytes after the header.
    std::string data = prefix + "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> offsets;
    int top = 0;
    for (const Obj& o : objects) {
        offsets[o.number] = data.size();
        data += std::to_string(o.number) + " 0 obj\n" + o.body + "\nendobj\n";
        top = std::max(top, o.number);
    }
    size_t xref = data.size();
    data += "xref\n0 " + std::to_string(top + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= top; ++n) {
        char line[32];
        auto it = offsets.find(n);
        // Each entry is exactly 20 bytes: ten offset digits, a blank, five generation digits, a
        // blank, n or f, a blank and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 %c \n", it == offsets.end() ? size_t(0) : it->second,
                      it == offsets.end() ? 'f' : 'n');
        data += line;
    }
    data += "trailer\n<< /Size " + std::to_string(top + 1) + " /Root 1 0 R " + trailer_extra +
            ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return data;
}

std::string stream_obj(const std::string& content, const std::string& extra = "") {
    // /Length is exactly the content size; the newline before endstream is not counted. extra,
    // when given, must end with a blank.
    return "<< /Length " + std::to_string(content.size()) + " " + extra + ">>\nstream\n" + content + "\nendstream";
}

const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Catalog 1, page tree 2 with the given kids, font resources 4 (font 5).
std::vector<Obj> skeleton(const std::string& kids, int count) {
    // Object 3 is left out so each caller adds its own pages. page_obj pages point back at 2 and
    // take resources 4.
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"},
            {4, "<< /Font << /F1 5 0 R >> >>"},
            {5, kFont}};
}

std::string page_obj(const std::string& contents, const std::string& extra = "") {
    // extra goes in just before the closing >>.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents +
           " /Resources 4 0 R " + extra + ">>";
}

// ---- copying helpers -------------------------------------------------------------

struct Source {
    DocContext* ctx = nullptr;
    int32_t* skip = nullptr;
    JobCopyBuffer buf;
    // When the reader refuses the source, ctx stays null and pages() reports 0; skip and buf are
    // set up only for an opened source.
    explicit Source(const std::string& path) {
        int result = 0;
        ctx = reader_new_source(path.c_str(), nullptr, 0, &result);
        if (!ctx) return;
        skip = job_page_object_numbers(ctx);
        job_copy_buffer_init(ctx, &buf);
    }
    // Frees the buffer and the page-number list before closing the source context they were made
    // from.
    ~Source() {
        job_copy_buffer_free(&buf);
        std::free(skip);
        if (ctx) doc_close_delete(ctx);
    }
    int pages() const { return ctx ? ctx->rd.page_count : 0; }
};

// Copies pages (1-based, in order) of each source into one new output, the way
// the split and merge driver does; the tag is the 1-based source index.
bool copy_pages(const std::string& out_path, std::vector<std::pair<Source*, std::vector<int>>> plan) {
    // Every plan entry gets the next tag, starting at 1, so a source listed twice gets two tags
    // and its objects are mapped apart each time. Only the first entry's document information is
    // copied. After a page fails, ok is false and && skips every later copy. The output is still
    // closed, and success needs both a clean close and every page copied.
    DocContext* out = doc_new_file(out_path.c_str());
    if (!out) return false;
    JobWorkTable* table = job_work_table_new(out, JOB_WORK_TABLE_ONE_PAGE);
    bool ok = table != nullptr;
    int tag = 0;
    for (auto& [src, pages] : plan) {
        ++tag;
        if (tag == 1) job_copy_info(src->ctx, out);
        for (int p : pages) ok = ok && job_copy_page(src->ctx, out, &src->buf, p, src->skip, table, tag) > 0;
    }
    job_work_table_free(table);
    return doc_close_delete(out) == 1 && ok;
}

std::vector<int> all_pages(const Source& s) {
    std::vector<int> v;
    for (int p = 1; p <= s.pages(); ++p) v.push_back(p);
    return v;
}

// Every "N G R" that qpdf's JSON shows names an object of the xref table.
void expect_references_closed(const std::string& path) {
    // Collects the object numbers of uncompressed xref entries, then requires each "N G R" string
    // in qpdf's JSON to name one of them. Only the number is checked, and at least one reference
    // must be seen.
    RunResult xref = run({"qpdf", "--show-xref", path});
    ASSERT_EQ(xref.exit_code, 0) << xref.err;
    std::set<long> have;
    std::regex entry(R"((\d+)/0: uncompressed)");
    for (std::sregex_iterator it(xref.out.begin(), xref.out.end(), entry), end; it != end; ++it)
        have.insert(std::stol((*it)[1]));
    RunResult json = run({"qpdf", "--json", path});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    std::regex ref(R"re("(\d+) (\d+) R")re");
    int refs = 0;
    for (std::sregex_iterator it(json.out.begin(), json.out.end(), ref), end; it != end; ++it, ++refs)
        EXPECT_TRUE(have.count(std::stol((*it)[1]))) << path << " references missing object " << (*it)[1];
    EXPECT_GT(refs, 0);
}

// Checks the output: qpdf clean, closed references, pages render as the source's.
void expect_same_pages(const std::string& out, const std::vector<std::pair<std::string, int>>& source_pages) {
    // Output pages must render byte-identical to the named source pages. Requiring a nonempty
    // reference render keeps two failed renders from comparing equal.
    std::string message;
    EXPECT_TRUE(qpdf_check(out, &message)) << message;
    EXPECT_EQ(qpdf_npages(out), static_cast<int>(source_pages.size()));
    expect_references_closed(out);
    for (size_t i = 0; i < source_pages.size(); ++i) {
        std::string want = render_page_ppm(source_pages[i].first, source_pages[i].second);
        std::string got = render_page_ppm(out, static_cast<int>(i) + 1);
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(want == got) << out << " page " << i + 1 << " differs from " << source_pages[i].first
                                 << " page " << source_pages[i].second;
    }
}

// The text of object `number` of a written file ("N 0 obj" through "endobj";
// a renumbered header may hold blanks after the number).
std::string object_text(const std::string& file, int number) {
    // Anchoring on a line start or CR/LF keeps 2 from matching "12 0 obj". at skips that line
    // break, and the text runs through "endobj" inclusive, or to the end of the file when none
    // follows; a missing header gives "".
    std::regex head("(^|[\\r\\n])" + std::to_string(number) + " +0 obj");
    std::smatch m;
    if (!std::regex_search(file, m, head)) return "";
    size_t at = static_cast<size_t>(m.position(0)) + m.length(1);
    size_t end = file.find("endobj", at);
    return file.substr(at, end == std::string::npos ? std::string::npos : end + 6 - at);
}

// The text is followed by a NUL, so the buffer also reads as a C string; each caller frees it with
// job_copy_buffer_free.
JobCopyBuffer text_buffer(DocContext* owner, const std::string& text) {
    JobCopyBuffer b;
    b.owner = owner;
    job_copy_buffer_reserve(&b, text.size());
    std::memcpy(b.text, text.data(), text.size());
    b.length = text.size();
    b.text[b.length] = 0;
    return b;
}

// ---- unit tables --------------------------------------------------------------------

TEST(CopyKeys, MakeAndSplit) {
    // Splitting a made key must give back the number and tag, for tags 0 to 300 and numbers up to
    // 4194303.
    struct Case { int32_t number, tag; } cases[] = {{1, 0}, {12, 1}, {4194303, 1}, {5, 2}, {77, 300}};
    for (const Case& c : cases) {
        int32_t number = -1, tag = -1;
        EXPECT_EQ(job_key_split(job_key_make(c.number, c.tag), &number, &tag), 1);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(tag, c.tag);
    }
}

TEST(CopyText, RenumberInPlace) {
    DocContext* ctx = doc_new_default();
    ASSERT_NE(ctx, nullptr);
    // grew is the value job_renumber_in_place returns, the number of bytes the text lengthened by.
    // A shorter number is padded with blanks, and any generation becomes 0 padded the same way, so
    // "7 65535 R" keeps its 9 bytes. "5 0 R" with 123 grows by 2, and a leading blank stays in
    // place.
    struct Case { const char* text; int32_t number; const char* want; int grew; } cases[] = {
        {"123 0 R>>", 5, "5   0 R>>", 0},
        {"5 0 R>>", 123, "123 0 R>>", 2},
        {"7 12 R", 7, "7 0  R", 0},
        {"7 65535 R", 9, "9 0     R", 0},
        {" 42 0 obj", 7, " 7  0 obj", 0},
        {"9 0 R", 10, "10 0 R", 1},
    };
    for (const Case& c : cases) {
        JobCopyBuffer b = text_buffer(ctx, c.text);
        EXPECT_EQ(job_renumber_in_place(&b, 0, c.number), c.grew) << c.text;
        EXPECT_EQ(std::string(b.text, b.length), c.want) << c.text;
        job_copy_buffer_free(&b);
    }
    JobCopyBuffer none = text_buffer(ctx, "/Name");
    // With no number at the given offset the result is −1 and the text is left as it was.
    EXPECT_EQ(job_renumber_in_place(&none, 0, 3), -1);
    job_copy_buffer_free(&none);
    doc_delete(ctx);
}

TEST(CopyText, ParseReference) {
    struct Case { const char* text; int64_t number, generation; } cases[] = {
        {"12 0 R", 12, 0},
        {"[1 2 3 R]", 2, 3},
        {"/Contents 7 12 R/X", 7, 12},
        {"/F1 0 R", -1, -1},     // a digit inside a name starts nothing
        {"5 0 RG", -1, -1},      // R followed by a letter is an operator
        {"0 0 R", -1, -1},       // no object has number 0
        {"5 0R", -1, -1},
    };
    for (const Case& c : cases) {
        JobRefParser st;
        const char* s = c.text;
        const char* end = s + std::strlen(s);
        int64_t number = -1, generation = -1;
        // Positions are tried left to right with blanks skipped, and one parser state is carried
        // across the calls of a case; the first reference reported wins. In "[1 2 3 R]" the two
        // integers right before R are taken, giving 2 and 3.
        for (const char* p = s; p < end; ++p) {
            if (p[0] == ' ') continue;
            if (job_parse_reference(s, p, end, &st)) {
                number = st.number;
                generation = st.generation;
                break;
            }
        }
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(generation, c.generation) << c.text;
    }
}

TEST(CopyText, SkipStreamOrString) {
    struct Case { const char* text; size_t at; size_t want; } cases[] = {
        {"(a 3 0 R b) 4 0 R", 0, 11},
        {"(a (nested) b) x", 0, 14},
        {"(C:\\\\) 5 0 R", 0, 6},
        {"(\\)) x", 0, 4},
        {"stream\n3 0 R\nendstream endobj", 0, 22},
        {"xstream\n3 0 R", 1, 1},      // "stream" inside a word
        {"/A (unterminated", 3, 16},   // stops at the end of the text
        {"stream\nno end", 0, 13},
    };
    for (const Case& c : cases) {
        const char* s = c.text;
        // The cursor starts on a string or a "stream" keyword and ends just past it. Nested
        // parentheses count, a backslash escapes the next byte, and a stream ends after
        // "endstream", 22 bytes in for the fifth case. "stream" inside a word leaves the cursor
        // where it was, and unterminated text runs to the end.
        const char* cur = s + c.at;
        job_skip_stream_or_string(s, &cur, s + std::strlen(s));
        EXPECT_EQ(static_cast<size_t>(cur - s), c.want) << c.text;
    }
}

TEST(CopyText, SetPageParent) {
    DocContext* ctx = doc_new_default();
    ASSERT_NE(ctx, nullptr);
    // Every case must return 1, with /Parent 17 0 R in the page's own dictionary. A longer old
    // number is padded, so "1234" becomes "17" and two blanks. A missing key is inserted right
    // after "<<" with a trailing blank, and a null value is replaced by the longer reference.
    struct Case { const char* text; const char* want; } cases[] = {
        {"3 0 obj << /Type /Page /Parent 2 0 R >> endobj", "3 0 obj << /Type /Page /Parent 17 0 R >> endobj"},
        {"3 0 obj << /Parent 1234 0 R >> endobj", "3 0 obj << /Parent 17   0 R >> endobj"},
        // The page's own key, not the one of an annotation dictionary before it.
        {"3 0 obj << /Annots [<< /Parent 9 0 R >>] /Parent 2 0 R >> endobj",
         "3 0 obj << /Annots [<< /Parent 9 0 R >>] /Parent 17 0 R >> endobj"},
        {"3 0 obj << /Type /Page >> endobj", "3 0 obj <</Parent 17 0 R  /Type /Page >> endobj"},
        // A /Parent that reads as none: null gets the reference in its
        // place, a reference to object 0 is renumbered like any other.
        {"3 0 obj << /Parent null /Type /Page >> endobj", "3 0 obj << /Parent 17 0 R /Type /Page >> endobj"},
        {"3 0 obj <</Parent null>> endobj", "3 0 obj <</Parent 17 0 R>> endobj"},
        {"3 0 obj << /Parent 0 0 R >> endobj", "3 0 obj << /Parent 17 0 R >> endobj"},
        {"3 0 obj << /Parent 0 5 R >> endobj", "3 0 obj << /Parent 17 0 R >> endobj"},
    };
    for (const Case& c : cases) {
        JobCopyBuffer b = text_buffer(ctx, c.text);
        EXPECT_EQ(job_set_page_parent(&b, 17), 1) << c.text;
        EXPECT_EQ(std::string(b.text, b.length), c.want);
        job_copy_buffer_free(&b);
    }
    doc_delete(ctx);
}

TEST(CopyTable, MapObjectNumbers) {
    DocContext* out = doc_new_file(nullptr);
    ASSERT_NE(out, nullptr);
    JobWorkTable* t = job_work_table_new(out, 16);
    ASSERT_NE(t, nullptr);
    int32_t n = 0;
    // Tag 0 entries stand for ids the engine took; reserved ones map once.
    EXPECT_EQ(job_map_object_number(out, t, 0, 1, &n), 1);
    EXPECT_EQ(n, 1);
    // Reserving a number succeeds once; the duplicate returns 0.
    EXPECT_EQ(job_reserved_add(out, n), 1);
    EXPECT_EQ(job_reserved_add(out, n), 0);
    n = -7;
    // Once 1 is reserved, mapping it under tag 0 again returns 0 and leaves n as it was.
    EXPECT_EQ(job_map_object_number(out, t, 0, 1, &n), 0);
    EXPECT_EQ(n, -7);
    // Object 5 of two inputs gets two numbers; the same input maps once.
    int32_t a = 0, b = 0, c = 0;
    // Output numbers are handed out in order after the reserved 1: object 5 of tag 1 gets 2 and of
    // tag 2 gets 3. A repeat returns 0 with the first number.
    EXPECT_EQ(job_map_object_number(out, t, 1, 5, &a), 1);
    EXPECT_EQ(job_map_object_number(out, t, 2, 5, &b), 1);
    EXPECT_EQ(job_map_object_number(out, t, 1, 5, &c), 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 2);
    // Growth well past the starting capacity keeps every entry.
    for (int i = 100; i < 5100; ++i) ASSERT_GE(job_map_object_number(out, t, 1, i, &n), 0);
    EXPECT_EQ(job_work_table_count(t), 5003);
    EXPECT_EQ(job_map_object_number(out, t, 1, 2600, &n), 0);
    // Objects from 100 on got numbers from 4 up, in order, so 2600 maps to 2600 − 100 + 4 = 2504
    // and the last, 5099, to 5003.
    EXPECT_EQ(n, 2600 - 100 + 4);
    // The lookup is by output number; 2 is the number object 5 of tag 1 got.
    EXPECT_EQ(job_work_table_key(t, 2), job_key_make(5, 1));
    // The output's offset array has grown to hold index 5003, which is still −1 since nothing has
    // been written there.
    EXPECT_GE(out->obj_capacity, 5004);
    EXPECT_EQ(out->obj_offsets[5003], -1);
    EXPECT_EQ(job_written_add(out, 3), 1);
    EXPECT_EQ(job_written_has(out, 3), 1);
    EXPECT_EQ(job_written_has(out, 4), 0);
    // Clearing empties the table, and numbering starts again at 1.
    job_work_table_clear(t);
    EXPECT_EQ(job_work_table_count(t), 0);
    EXPECT_EQ(job_map_object_number(out, t, 2, 5, &n), 1);
    EXPECT_EQ(n, 1);
    job_work_table_free(t);
    doc_delete(out);
}

// ---- whole copies ----------------------------------------------------------------------

class CopyFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        write_file(path, bytes);
        return path;
    }
};

TEST_F(CopyFiles, NumbersFollowTheOrderOfFirstMention) {
    // /Contents 12 0 R and /Resources 7 0 R: node 1, page 2, then 3 and 4.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 12 0 R "
                                 "/Resources 7 0 R >>"},
                             {7, "<< /Font << /F1 8 0 R >> >>"},
                             {8, kFont},
                             {12, stream_obj("BT /F1 12 Tf 10 10 Td (3 0 R) Tj ET 3 0 R")}};
    Source src(write("in.pdf", build_pdf(objs)));
    ASSERT_EQ(src.pages(), 1);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
    std::string bytes = read_file(out);
    // Output object 2 is the page.
    std::string page = object_text(bytes, 2);
    EXPECT_NE(page.find("/Parent 1 0 R"), std::string::npos) << page;
    // "12" shrinks to "3" and the freed digit becomes a blank, hence two blanks before the
    // generation.
    EXPECT_NE(page.find("/Contents 3  0 R"), std::string::npos) << page;
    EXPECT_NE(page.find("/Resources 4 0 R"), std::string::npos) << page;
    // Stream data and strings are copied unchanged.
    EXPECT_NE(object_text(bytes, 3).find("(3 0 R) Tj ET 3 0 R"), std::string::npos);
    // The font, first seen inside the resources, is numbered 5.
    EXPECT_NE(object_text(bytes, 4).find("/F1 5 0 R"), std::string::npos);
    expect_same_pages(out, {{dir.file("in.pdf"), 1}});
}

TEST_F(CopyFiles, EdgeCasesOfReferences) {
    struct Case {
        const char* name;
        std::string extra;       // added to the page dictionary
        const char* want;        // text expected in the output page object
    } cases[] = {
        {"generation 12", "/X 6 12 R", "/X 3 0  R"},
        {"missing object", "/X 99 0 R", "/X null"},
        {"number beyond the table", "/X 9999999 0 R", "/X null"},
        {"string with a reference", "/X (see 6 0 R)", "/X (see 6 0 R)"},
        {"escaped backslash", "/X (C:\\\\) /Y 6 0 R", "/Y 3 0 R"},
        {"comment", "/X 6 0 R % 7 0 R\n", "% 7 0 R"},
    };
    // Each case adds one entry to the page ahead of /Contents 6 0 R, so object 6 becomes 3 in
    // every output. With generation 12, "6 12" turns into "3 0" plus a pad blank. Missing objects
    // and numbers past the xref table become null, and a reference inside a string or after a
    // comment is copied as text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Obj> objs = skeleton("3 0 R", 1);
        objs.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + c.extra +
                               " /Contents 6 0 R /Resources 4 0 R >>"});
        objs.push_back({6, stream_obj("0 0 1 rg 10 10 50 50 re f")});
        std::string in = write("in.pdf", build_pdf(objs));
        Source src(in);
        ASSERT_EQ(src.pages(), 1);
        std::string out = dir.file("out.pdf");
        ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
        std::string page = object_text(read_file(out), 2);
        EXPECT_NE(page.find(c.want), std::string::npos) << page;
        expect_same_pages(out, {{in, 1}});
    }
}

TEST_F(CopyFiles, LinksBetweenPagesOfTheSameOutput) {
    // Page 3 links to page 7 through annotation object 8, and page 7 links to page 3 through an
    // inline annotation; each link's /P names its own page.
    std::vector<Obj> objs = skeleton("3 0 R 7 0 R", 2);
    objs.push_back({3, page_obj("6 0 R", "/Annots [8 0 R]")});
    objs.push_back({6, stream_obj("0 0 1 rg 10 10 50 50 re f")});
    objs.push_back({7, page_obj("6 0 R", "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] "
                                         "/Dest [3 0 R /Fit] /P 7 0 R >>]")});
    objs.push_back({8, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [7 0 R /XYZ 0 0 0] /P 3 0 R >>"});
    std::string in = write("links.pdf", build_pdf(objs));
    Source src(in);
    ASSERT_EQ(src.pages(), 2);

    // Both pages, in reverse order: each link reaches the other page's object.
    std::string both = dir.file("both.pdf");
    ASSERT_TRUE(copy_pages(both, {{&src, {2, 1}}}));
    expect_same_pages(both, {{in, 2}, {in, 1}});
    RunResult json = run({"qpdf", "--json", both});
    std::smatch m;
    // qpdf's JSON lists each page as "object": "N 0 R", in page order.
    std::regex pages_re(R"re("object": "(\d+) 0 R")re");
    std::vector<std::string> page_ids;
    for (std::sregex_iterator it(json.out.begin(), json.out.end(), pages_re), end; it != end; ++it)
        page_ids.push_back((*it)[1]);
    ASSERT_EQ(page_ids.size(), 2u);
    std::string bytes = read_file(both);
    // Output page 1 is source page 2, whose inline link goes to source page 1.
    std::string first = object_text(bytes, std::stoi(page_ids[0]));
    // The inline link's destination must name the renumbered output page 2, and its /P output page
    // 1 itself.
    EXPECT_NE(first.find("/Dest [" + page_ids[1] + " 0 R /Fit]"), std::string::npos) << first;
    EXPECT_NE(first.find("/P " + page_ids[0] + " 0 R"), std::string::npos) << first;

    // One page alone: the link to the page left out points at a null object.
    std::string one = dir.file("one.pdf");
    ASSERT_TRUE(copy_pages(one, {{&src, {1}}}));
    expect_same_pages(one, {{in, 1}});
}

TEST_F(CopyFiles, MergeInputsThatShareNumbers) {
    // Both sources use the same object numbers. The three tags copy_pages gives the plan entries
    // keep their objects apart, including the second copy of a.
    std::vector<Obj> a = skeleton("3 0 R", 1), b = skeleton("3 0 R", 1);
    a.push_back({3, page_obj("6 0 R")});
    a.push_back({6, stream_obj("1 0 0 rg 10 10 100 100 re f")});
    b.push_back({3, page_obj("6 0 R")});
    b.push_back({6, stream_obj("0 1 0 rg 50 50 100 100 re f BT /F1 20 Tf 10 150 Td (B) Tj ET")});
    std::string pa = write("a.pdf", build_pdf(a)), pb = write("b.pdf", build_pdf(b));
    Source sa(pa), sb(pb);
    std::string out = dir.file("merged.pdf");
    ASSERT_TRUE(copy_pages(out, {{&sa, {1}}, {&sb, {1}}, {&sa, {1}}}));
    expect_same_pages(out, {{pa, 1}, {pb, 1}, {pa, 1}});
}

TEST_F(CopyFiles, SamePageTwiceAndManyPages) {
    // 23 pages (three page-tree groups), page 1 copied twice.
    std::string kids;
    std::vector<Obj> objs;
    // Page i sits at object 10 + 2i with its contents right after it, so the 23 pages fill objects
    // 10 to 55. order then lists 24 pages, with page 1 at both ends.
    for (int i = 0; i < 23; ++i) {
        int p = 10 + 2 * i;
        kids += std::to_string(p) + " 0 R ";
        objs.push_back({p, page_obj(std::to_string(p + 1) + " 0 R")});
        objs.push_back({p + 1, stream_obj("BT /F1 30 Tf 20 80 Td (" + std::to_string(i + 1) + ") Tj ET")});
    }
    for (const Obj& o : skeleton(kids, 23)) objs.push_back(o);
    std::string in = write("many.pdf", build_pdf(objs));
    Source src(in);
    ASSERT_EQ(src.pages(), 23);
    std::vector<int> order = all_pages(src);
    order.push_back(1);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, order}}));
    std::vector<std::pair<std::string, int>> want;
    for (int p : order) want.push_back({in, p});
    expect_same_pages(out, want);
}

TEST_F(CopyFiles, DeepReferenceChain) {
    // 60,000 objects each pointing to the next: no recursion, every one written.
    std::vector<Obj> objs = skeleton("3 0 R", 1);
    objs.push_back({3, page_obj("6 0 R", "/Chain 10 0 R")});
    objs.push_back({6, stream_obj("0 0 0 rg 1 1 5 5 re f")});
    // Objects 10 through 60010 form a chain of 60,001, and the last points back at the first.
    const int last = 60010;
    for (int n = 10; n < last; ++n) objs.push_back({n, "<< /Next " + std::to_string(n + 1) + " 0 R >>"});
    objs.push_back({last, "<< /Back 10 0 R >>"});
    std::string in = write("chain.pdf", build_pdf(objs));
    Source src(in);
    ASSERT_EQ(src.pages(), 1);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
    std::string message;
    EXPECT_TRUE(qpdf_check(out, &message)) << message;
    RunResult xref = run({"qpdf", "--show-xref", out});
    // An output that stopped partway along the chain would not reach output number 60010 − 10 + 5
    // = 60005.
    EXPECT_NE(xref.out.find(std::to_string(last - 10 + 5) + "/0: uncompressed"), std::string::npos);
}

TEST_F(CopyFiles, IncrementalUpdate) {
    std::vector<Obj> objs = skeleton("3 0 R", 1);
    objs.push_back({3, page_obj("6 0 R")});
    objs.push_back({6, stream_obj("0 1 0 rg 10 10 100 100 re f")});
    std::string base = build_pdf(objs);
    // prev is the base file's startxref value, read up to its newline; /Prev ties the appended
    // section to it.
    size_t sx = base.rfind("startxref\n") + 10;
    std::string prev = base.substr(sx, base.find('\n', sx) - sx);
    std::string upd = base;
    size_t off6 = upd.size();
    // The update redefines object 6 with a red square in place of the green one, and its xref
    // section lists only entries 0 and 6.
    upd += "6 0 obj\n" + stream_obj("1 0 0 rg 50 50 100 100 re f") + "\nendobj\n";
    size_t x = upd.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off6);
    upd += std::string("xref\n0 1\n0000000000 65535 f \n6 1\n") + entry + "trailer\n<< /Size 7 /Root 1 0 R /Prev " +
           prev + " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    std::string in = write("upd.pdf", upd);
    Source src(in);
    ASSERT_EQ(src.pages(), 1);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
    expect_same_pages(out, {{in, 1}});
    // The output must carry the newer object 6 and none of the older content.
    EXPECT_NE(read_file(out).find("1 0 0 rg 50 50"), std::string::npos);
    EXPECT_EQ(read_file(out).find("0 1 0 rg 10 10"), std::string::npos);
}

TEST_F(CopyFiles, LargeSourceHeldInMemory) {
    // Over 10,485,760 bytes (where sources used to be read through a
    // window): page 1 near the start, a 6 MB image stream and page 2 far
    // behind an 11 MB stream.  The whole source is held in memory.
    std::string big(11 * 1024 * 1024, '%');
    std::string image(6 * 1024 * 1024, '\x80');
    std::vector<Obj> objs = skeleton("3 0 R 20 0 R", 2);
    objs.push_back({3, page_obj("6 0 R")});
    objs.push_back({6, stream_obj("0 0 1 rg 10 10 50 50 re f")});
    objs.push_back({10, stream_obj(big)});
    objs.push_back({20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [21 0 R 10 0 R] "
                        "/Resources << /XObject << /Im1 22 0 R >> >> >>"});
    objs.push_back({21, stream_obj("q 100 0 0 100 50 50 cm /Im1 Do Q")});
    objs.push_back({22, stream_obj(image, "/Type /XObject /Subtype /Image /Width 2048 /Height 1024 "
                                          "/ColorSpace /DeviceRGB /BitsPerComponent 8 ")});
    std::string in = write("large.pdf", build_pdf(objs));
    ASSERT_GT(std::filesystem::file_size(in), 10485760u);
    Source src(in);
    ASSERT_EQ(src.pages(), 2);
    // job_read_buffer_size sets windowed to 0 for this source, and the reader holds an image of
    // the whole file.
    int windowed = 1;
    job_read_buffer_size(src.ctx, &windowed);
    EXPECT_EQ(windowed, 0);
    EXPECT_NE(src.ctx->rd.image, nullptr);
    std::string out = dir.file("out.pdf");
    // Page 2 comes first, so the copy reads objects far into the file before it returns to page 1
    // near the start.
    ASSERT_TRUE(copy_pages(out, {{&src, {2, 1}}}));
    expect_same_pages(out, {{in, 2}, {in, 1}});
}

TEST_F(CopyFiles, ObjectCutByTheWindowEnd) {
    // A source over 10,485,760 bytes whose window, read for object 4, ends
    // five bytes into the header of the object that page 2 needs next.
    auto make = [](size_t filler) {
        std::vector<Obj> objs = skeleton("3 0 R 20 0 R", 2);
        objs.push_back({3, page_obj("6 0 R")});
        objs.push_back({6, stream_obj("0 0 1 rg 10 10 50 50 re f")});
        // Object 10 is a string as long as the filler. A string has no length field, so
        // lengthening the filler by d moves every later object by exactly d.
        objs.push_back({10, "(" + std::string(filler, 'x') + ")"});
        objs.push_back({21, stream_obj("1 0 0 rg 20 20 50 50 re f")});
        objs.push_back({20, page_obj("21 0 R")});
        return build_pdf(objs);
    };
    const size_t window = 10485760;
    std::string pdf = make(window);
    // Object 4 is written before the filler, so only object 21 moves. The second build shifts it
    // by (off4 + window − 5) − off21, putting its header five bytes before off4 + window, as the
    // assertion checks.
    size_t off4 = pdf.find("\n4 0 obj") + 1, off21 = pdf.find("\n21 0 obj") + 1;
    pdf = make(window + (off4 + window - 5) - off21);
    ASSERT_EQ(pdf.find("\n21 0 obj") + 1, off4 + window - 5);
    std::string in = write("cut.pdf", pdf);
    Source src(in);
    ASSERT_EQ(src.pages(), 2);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, {1, 2}}}));
    EXPECT_NE(read_file(out).find("1 0 0 rg 20 20"), std::string::npos);
    expect_same_pages(out, {{in, 1}, {in, 2}});
}

TEST_F(CopyFiles, ProducersFixtures) {
    // Sources written by other producers: ghostscript, and qpdf's conversions.
    std::vector<std::string> inputs;
    // ps2pdf, when installed, gives a three-page source, which qpdf then rewrites without object
    // streams and in QDF form.
    if (have_program("ps2pdf")) {
        std::string ps = write("t.ps",
                               "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                               "1 1 3 { /n exch def 0.2 n 0.25 mul 0.3 setrgbcolor 50 50 200 300 rectfill\n"
                               "0 setgray 72 700 moveto (Page ) show n 3 string cvs show\n"
                               "newpath 300 400 80 0 360 arc stroke showpage } for\n");
        std::string gs = dir.file("gs.pdf");
        ASSERT_EQ(run({"ps2pdf", "-dCompatibilityLevel=1.4", ps, gs}).exit_code, 0);
        inputs.push_back(gs);
        std::string plain = dir.file("gs_plain.pdf"), qdf = dir.file("gs_qdf.pdf");
        ASSERT_EQ(run({"qpdf", "--object-streams=disable", gs, plain}).exit_code, 0);
        ASSERT_EQ(run({"qpdf", "--qdf", "--object-streams=disable", gs, qdf}).exit_code, 0);
        inputs.push_back(plain);
        inputs.push_back(qdf);
    }
    // Shared fixtures of the reader, when present.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FOLIO_FIXTURES "/pdf", ec))
        if (e.path().extension() == ".pdf") inputs.push_back(e.path().string());
    ASSERT_FALSE(inputs.empty());
    int copied = 0;
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        Source src(in);
        // A refused source takes no output name, since copied only grows after this line.
        if (!src.ctx) continue;  // refused sources are the reader's concern
        std::string out = dir.file("out" + std::to_string(copied++) + ".pdf");
        ASSERT_TRUE(copy_pages(out, {{&src, all_pages(src)}}));
        // When the reader's page count differs from qpdf's, only soundness is checked.
        if (src.pages() != qpdf_npages(in)) {
            // Damaged on purpose (dropped pages, a /Kids cycle): the output is
            // still sound, but its pages are not the source's one for one.
            std::string message;
            EXPECT_TRUE(qpdf_check(out, &message)) << message;
            expect_references_closed(out);
            continue;
        }
        std::vector<std::pair<std::string, int>> want;
        for (int p : all_pages(src)) want.push_back({in, p});
        expect_same_pages(out, want);
    }
    // At least one input must have been copied.
    EXPECT_GT(copied, 0);
}

TEST_F(CopyFiles, DamagedObjectsNeverLeaveDanglingReferences) {
    struct Case {
        const char* name;
        std::vector<Obj> extra;
        std::string page_extra;
    } cases[] = {
        {"object without endobj before the next", {{7, "<< /A 8 0 R"}, {8, "<< /B 1 >>"}}, "/X 7 0 R"},
        {"offset pointing elsewhere", {{7, "<< /A 1 >>"}}, "/X 7 0 R /Y 5 0 R"},
        {"bead array dropped", {{7, "<< /Type /Bead /P 3 0 R /N 7 0 R /V 7 0 R /T 8 0 R >>"}, {8, "<< /F 7 0 R >>"}},
         "/B [7 0 R]"},
    };
    // The three cases are object 7 without endobj, object 7's xref entry off by 3, and a bead
    // reached through the page's /B array. The bead's /P is the page and its thread, object 8,
    // points back at it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Obj> objs = skeleton("3 0 R", 1);
        objs.push_back({3, page_obj("6 0 R", c.page_extra)});
        objs.push_back({6, stream_obj("0 0 1 rg 10 10 50 50 re f")});
        for (const Obj& o : c.extra) objs.push_back(o);
        std::string pdf = build_pdf(objs);
        // The 18 bytes of "<< /A 8 0 R\nendobj" become "<< /A 8 0 R >>\n" and three blanks, so no
        // later offset moves and object 7 runs on into object 8 with no endobj.
        if (std::string(c.name) == "object without endobj before the next") {
            size_t at = pdf.find("<< /A 8 0 R\nendobj");
            pdf.replace(at, 18, "<< /A 8 0 R >>\n   ");
        }
        if (std::string(c.name) == "offset pointing elsewhere") {
            // Object 7's table entry points 3 bytes into its text.
            size_t at = pdf.find("\n7 0 obj") + 1;
            char want[16], wrong[16];
            std::snprintf(want, sizeof want, "%010zu", at);
            std::snprintf(wrong, sizeof wrong, "%010zu", at + 3);
            pdf.replace(pdf.rfind(want), 10, wrong);
        }
        std::string in = write("in.pdf", pdf);
        Source src(in);
        ASSERT_EQ(src.pages(), 1);
        std::string out = dir.file("out.pdf");
        // An entry that does not lead to its object's own header is
        // damage: the copy fails rather than write the page without it.
        if (std::string(c.name) == "offset pointing elsewhere") {
            EXPECT_FALSE(copy_pages(out, {{&src, {1}}}));
            continue;
        }
        ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
        std::string message;
        EXPECT_TRUE(qpdf_check(out, &message)) << message;
        expect_references_closed(out);
    }
}

TEST(CopyInfo, TakesSixEntriesOfTheSource) {
    TempDir dir;
    std::vector<Obj> objs = skeleton("3 0 R", 1);
    objs.push_back({3, page_obj("6 0 R")});
    objs.push_back({6, stream_obj("q Q")});
    // The source's information dictionary holds eight entries.
    objs.push_back({9, "<< /Title (T) /Subject (S) /Author (A) /Keywords (K) /Creator (C) /Producer (P) "
                       "/CreationDate (D:20200101000000) /ModDate (D:20210101000000) >>"});
    std::string in = dir.file("info.pdf");
    write_file(in, build_pdf(objs, "/Info 9 0 R "));
    Source src(in);
    ASSERT_NE(src.ctx, nullptr);
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(copy_pages(out, {{&src, {1}}}));
    struct Case { const char* field; const char* want; } cases[] = {
        {"Title", "T"}, {"Subject", "S"}, {"Author", "A"}, {"Keywords", "K"}, {"Creator", "C"}};
    // Five entries come through unchanged. Producer is not the source's, the creation date is kept
    // and the modification date is not, which makes six entries taken.
    for (const Case& c : cases) EXPECT_EQ(pdfinfo_field(out, c.field), c.want) << c.field;
    EXPECT_NE(pdfinfo_field(out, "Producer"), "P");
    EXPECT_NE(read_file(out).find("D:20200101000000"), std::string::npos);
    EXPECT_EQ(read_file(out).find("D:20210101000000"), std::string::npos);
}

}  // namespace
