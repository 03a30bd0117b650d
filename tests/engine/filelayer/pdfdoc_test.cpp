// Documents: opening the fixtures (page counts as qpdf gives them, every
// object fetched, stream data as qpdf decodes it), header and catalog
// failures, page attributes, real documents of the system, and damaged
// copies that must neither crash nor hang.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/fl_support.h"
#include "support/shared_tree.h"
#include "support/stray_encryption.h"
#include "support/test_support.h"

using fl_test::classic_pdf;
using fl_test::MemDoc;
using fl_test::pages_doc;

namespace {

struct Fixture {
    const char* path;      // under the fixtures folder
    const char* password;  // user password, or null
};

const Fixture kFixtures[] = {
    {"pdf/qpdf_plain.pdf", nullptr},          // classic table
    {"pdf/xref_stream.pdf", nullptr},         // cross-reference stream, object streams
    {"filelayer/hybrid.pdf", nullptr},        // table with /XRefStm
    {"pdf/incremental.pdf", nullptr},         // update with /Prev
    {"filelayer/junk100.pdf", nullptr},       // 100 bytes before the header
    {"filelayer/broken_startxref.pdf", nullptr},
    {"pdf/broken_xref.pdf", nullptr},
    {"pdf/gs_pages.pdf", nullptr},
    {"pdf/engine_pages.pdf", nullptr},
    {"pdf/inherited.pdf", nullptr},
    {"pdf/qpdf_qdf.pdf", nullptr},
    {"pdf/engine_rc4.pdf", "u"},
    {"filelayer/crypt/rc4_40.pdf", "user40"},
    {"filelayer/crypt/rc4_40_objstm.pdf", "user40"},
    {"filelayer/crypt/rc4_128.pdf", "user128"},
    {"filelayer/crypt/rc4_128_objstm.pdf", "user128"},
    {"filelayer/crypt/v4_rc4.pdf", "userv4"},
    {"filelayer/crypt/v4_rc4_objstm.pdf", "userv4"},
    {"filelayer/crypt/aes128.pdf", "useraes"},
    {"filelayer/crypt/aes128_objstm.pdf", "useraes"},
    {"filelayer/crypt/aes128_raw.pdf", "useraes"},
    {"filelayer/r3_40bit.pdf", "r3user"},
};

std::string fixture(const char* rel) { return std::string(FOLIO_FIXTURES) + "/" + rel; }

bool undecoded_filter(Stream* s) {
    for (Stream* cur = s; cur; ) {
        StreamKind k = cur->getKind();
        if (k == strDCT || k == strJPX || k == strJBIG2 || k == strCCITTFax) return true;
        if (cur == cur->getBaseStream()) break;
        // Walk down through the filters by their base: only the outermost
        // kind is visible, which is enough for single image filters.
        break;
    }
    return false;
}

// Fetches every object of the document; streams are read whole.  Returns
// the number of objects that are not null.
int fetch_everything(PDFDoc* doc, size_t streamLimit = 1 << 22) {
    XRef* x = doc->getXRef();
    if (!x) return 0;
    int n = 0;
    for (int num = 0; num < x->getNumObjects(); ++num) {
        XRefEntry* e = x->getEntry(num);
        if (e->type == xrefEntryFree) continue;
        Object o;
        x->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &o);
        if (!o.isNull()) ++n;
        if (o.isStream()) fl_test::read_all(o.getStream(), streamLimit);
    }
    if (doc->getCatalog()) {
        for (int p = 1; p <= doc->getNumPages(); ++p) {
            Page* page = doc->getCatalog()->getPage(p);
            EXPECT_LE(page->getCropBox()->x1, page->getCropBox()->x2);
        }
    }
    return n;
}

}  // namespace

TEST(PDFDoc, FixturesOpenWithQpdfPageCountsAndEveryObjectFetches) {
    ASSERT_TRUE(folio_test::have_program("qpdf"));
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.path);
        std::string path = fixture(f.path);
        GString pw(f.password ? f.password : "");
        PDFDoc doc(new GString(path.c_str()), nullptr, f.password ? &pw : nullptr);
        ASSERT_TRUE(doc.isOk()) << doc.getErrorCode();
        EXPECT_EQ(doc.getNumPages(), folio_test::qpdf_npages(path, f.password ? f.password : ""));
        EXPECT_GT(fetch_everything(&doc), doc.getNumPages());
        for (int p = 1; p <= doc.getNumPages(); ++p) {
            Ref* r = doc.getCatalog()->getPageRef(p);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(doc.isPageObject(r->num));
        }
    }
}

TEST(PDFDoc, DecodedStreamsEqualQpdfs) {
    ASSERT_TRUE(folio_test::have_program("qpdf"));
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.path);
        std::string path = fixture(f.path);
        GString pw(f.password ? f.password : "");
        PDFDoc doc(new GString(path.c_str()), nullptr, f.password ? &pw : nullptr);
        ASSERT_TRUE(doc.isOk());
        XRef* x = doc.getXRef();
        int compared = 0;
        for (int num = 1; num < x->getNumObjects(); ++num) {
            XRefEntry* e = x->getEntry(num);
            if (e->type != xrefEntryUncompressed) continue;
            Object o;
            x->fetch(num, e->gen, &o);
            if (!o.isStream() || o.streamIs("XRef") || undecoded_filter(o.getStream())) continue;
            std::vector<std::string> argv = {"qpdf"};
            if (f.password) argv.push_back(std::string("--password=") + f.password);
            argv.insert(argv.end(), {"--show-object=" + std::to_string(num), "--filtered-stream-data", path});
            auto shown = folio_test::run(argv);
            // 3: qpdf repaired the file and warned; the data is still shown.
            if (shown.exit_code != 0 && shown.exit_code != 3) continue;
            EXPECT_EQ(fl_test::read_all(o.getStream()), shown.out) << "object " << num;
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }
}

TEST(PDFDoc, PasswordsAndErrorCodes) {
    struct Case {
        const char* path;
        const char* owner;
        const char* user;
        int err;
        bool ownerOk;
    };
    const Case cases[] = {
        {"filelayer/crypt/aes128.pdf", nullptr, nullptr, errEncrypted, false},
        {"filelayer/crypt/aes128.pdf", nullptr, "wrong", errEncrypted, false},
        {"filelayer/crypt/aes128.pdf", "owneraes", nullptr, errNone, true},
        {"filelayer/crypt/aes128.pdf", nullptr, "useraes", errNone, false},
        {"filelayer/crypt/aes128_empty_user.pdf", nullptr, nullptr, errNone, false},
        {"filelayer/r3_40bit.pdf", "r3owner", nullptr, errNone, true},
        {"filelayer/r3_40bit.pdf", nullptr, "r3owner", errEncrypted, false},
        {"filelayer/no_such_file.pdf", nullptr, nullptr, errOpenFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.owner ? c.owner : "-") + " " + (c.user ? c.user : "-"));
        GString o(c.owner ? c.owner : ""), u(c.user ? c.user : "");
        PDFDoc doc(new GString(fixture(c.path).c_str()), c.owner ? &o : nullptr, c.user ? &u : nullptr);
        EXPECT_EQ(doc.isOk(), c.err == errNone);
        EXPECT_EQ(doc.getErrorCode(), c.err);
        if (doc.isOk()) {
            EXPECT_EQ(doc.getXRef()->getOwnerPasswordOk(), c.ownerOk);
            EXPECT_EQ(doc.getNumPages(), 3);
        }
    }
}

TEST(PDFDoc, TooLongPathIsRefusedNotCut) {
    std::string longName(PATH_MAX + 10, 'a');
    PDFDoc doc(new GString(longName.c_str()));
    EXPECT_EQ(doc.getErrorCode(), errOpenFile);
    ASSERT_FALSE(doc.getDiagnostics().empty());
    EXPECT_NE(doc.getDiagnostics()[0].text.find("too long"), std::string::npos);
}

TEST(PDFDoc, HeaderSearch) {
    std::string body = classic_pdf(pages_doc(1));
    struct Case {
        std::string prefix;
        double version;
    };
    const Case cases[] = {{"", 1.4}, {std::string(100, 'j'), 1.4}, {std::string(1018, 'j'), 1.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.size());
        MemDoc d(classic_pdf(pages_doc(1), "", c.prefix));
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_DOUBLE_EQ(d.doc->getPDFVersion(), c.version);
        EXPECT_EQ(d.doc->getBaseStream()->getStart(), static_cast<GFileOffset>(c.prefix.size()));
    }
    // No header at all: version 0, the file is still read.
    std::string noHeader = body;
    noHeader.replace(0, 8, "%XXX-1.4");
    MemDoc d(noHeader);
    EXPECT_TRUE(d.doc->isOk());
    EXPECT_DOUBLE_EQ(d.doc->getPDFVersion(), 0);
}

TEST(PDFDoc, BadCatalogIsError2AndAnEmptyFileIsDamaged) {
    auto objs = pages_doc(1);
    objs[1] = "<< /Type /Catalog /Pages 7 0 R >>";
    MemDoc bad(classic_pdf(objs));
    EXPECT_EQ(bad.doc->getErrorCode(), errBadCatalog);
    objs[1] = "[1 2 3]";
    MemDoc notDict(classic_pdf(objs));
    EXPECT_EQ(notDict.doc->getErrorCode(), errBadCatalog);
    MemDoc empty("");
    EXPECT_EQ(empty.doc->getErrorCode(), errDamaged);
}

// A page whose /Contents array never closes, with an update appended: the
// update's stream bytes (compressed data, resource names, the /ID) used to
// decide where the damaged page ended, so the same source read back with two
// pages, one, or not at all from update to update.  The page now ends at its
// "endobj" as damage: a lost page, whatever the update holds.
TEST(PDFDoc, DamagedPageReadsTheSameWhateverAnAppendedUpdateHolds) {
    auto objs = pages_doc(2);
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents [5 0 R";
    objs[5] = fl_test::stream_obj("", "q Q");
    const std::string source = classic_pdf(objs);
    const size_t prev = source.rfind("\nxref\n") + 1;
    const char* const update_data[] = {"BT (a) Tj ET", "] >>\nstream\n", ">> ] /Type /Pages", "( [ [", "<< /Kids [] >>"};
    for (const char* data : update_data) {
        SCOPED_TRACE(data);
        std::string file = source;
        const size_t at6 = file.size();
        file += "6 0 obj\n" + fl_test::stream_obj("", data) + "\nendobj\n";
        const size_t at2 = file.size();
        file += "2 0 obj\n" + objs[2] + "\nendobj\n";
        const size_t xref = file.size();
        char entries[96];
        std::snprintf(entries, sizeof entries, "2 1\n%010zu 00000 n \n6 1\n%010zu 00000 n \n", at2, at6);
        file += std::string("xref\n0 1\n0000000000 65535 f \n") + entries + "trailer\n<< /Size 7 /Root 1 0 R /Prev " +
                std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        for (const std::string& bytes : {source, file}) {
            MemDoc d(bytes);
            EXPECT_FALSE(d.doc->isOk());
            EXPECT_EQ(d.doc->getErrorCode(), errDamaged);
            Object page;
            ASSERT_NE(d.doc->getXRef(), nullptr);
            EXPECT_TRUE(d.doc->getXRef()->fetch(3, 0, &page)->isError());
        }
    }
}

TEST(PDFDoc, PageTreeInheritanceDirectPagesAndCycles) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 600 800] /Rotate -90 /Resources << /X 1 >> >>";
    // Inner node: crop box larger than the media box on one side; a
    // direct page; a kid that returns to the root; a repeated kid.
    objs[3] = "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R << /Type /Page /Rotate 450 >> 2 0 R 4 0 R 5 0 R] "
              "/CropBox [700 10 100 700] >>";
    objs[4] = "<< /Type /Page /Parent 3 0 R /MediaBox [10 10 20 20] /CropBox [30 30 40 40] >>";
    objs[5] = "<< /Parent 3 0 R >>";  // a page without /Type
    MemDoc d(classic_pdf(objs));
    ASSERT_TRUE(d.doc->isOk());
    Catalog* cat = d.doc->getCatalog();
    ASSERT_EQ(cat->getNumPages(), 3);
    Page* p1 = cat->getPage(1);
    EXPECT_EQ(p1->getMediaBox()->x2, 20);
    // The crop box lies outside the media box: the media box is used.
    EXPECT_EQ(p1->getCropBox()->x1, 10);
    EXPECT_EQ(p1->getCropBox()->x2, 20);
    EXPECT_EQ(p1->getRotate(), 270);
    ASSERT_NE(p1->getResourceDict(), nullptr);
    Page* p2 = cat->getPage(2);
    EXPECT_EQ(p2->getRotate(), 90);
    EXPECT_EQ(p2->getRef().num, -1);
    // Crop box normalised and clipped: [100 10 600 700].
    EXPECT_EQ(p2->getCropBox()->x1, 100);
    EXPECT_EQ(p2->getCropBox()->x2, 600);
    EXPECT_EQ(p2->getCropBox()->y2, 700);
    EXPECT_EQ(cat->getPage(3)->getRef().num, 5);
    EXPECT_EQ(cat->getPage(0), nullptr);
    EXPECT_EQ(cat->getPage(4), nullptr);
    EXPECT_EQ(cat->findPage(5, 0), 3);
    // The direct page has no entry in the page-object table.
    EXPECT_TRUE(d.doc->isPageObject(4));
    EXPECT_TRUE(d.doc->isPageObject(5));
    EXPECT_FALSE(d.doc->isPageObject(3));
    EXPECT_FALSE(d.doc->isPageObject(2));
}

// A page or subtree named from several places is a page each time the tree
// names it, in the order viewers show them, with the attributes of the path
// it was reached by; a cycle ends where a node would be its own ancestor.
TEST(PDFDoc, NodeNamedFromTwoPlacesIsAPageEachTime) {
    for (const auto& c : shared_tree::cases()) {
        SCOPED_TRACE(c.name);
        MemDoc d(c.pdf);
        if (c.refused) {
            EXPECT_FALSE(d.doc->isOk());
            continue;
        }
        ASSERT_TRUE(d.doc->isOk());
        Catalog* cat = d.doc->getCatalog();
        ASSERT_EQ(cat->getNumPages(), static_cast<int>(c.pages.size()));
        EXPECT_EQ(cat->getLostPages(), 0);
        for (int i = 1; i <= cat->getNumPages(); ++i) {
            EXPECT_EQ(cat->getPageRef(i)->num, c.pages[static_cast<size_t>(i - 1)]) << "page " << i;
            EXPECT_EQ(cat->getPage(i)->getNum(), i);
            ASSERT_NE(cat->getPage(i)->getResourceDict(), nullptr);
            EXPECT_EQ(cat->getPage(i)->getMediaBox()->x2, 200);
        }
    }

    MemDoc d(shared_tree::two_parents_pdf());
    ASSERT_TRUE(d.doc->isOk());
    Catalog* cat = d.doc->getCatalog();
    ASSERT_EQ(cat->getNumPages(), 2);
    EXPECT_EQ(cat->getPage(1)->getMediaBox()->x2, 300);
    EXPECT_EQ(cat->getPage(1)->getRotate(), 0);
    EXPECT_EQ(cat->getPage(2)->getMediaBox()->x2, 400);
    EXPECT_EQ(cat->getPage(2)->getMediaBox()->y2, 500);
    EXPECT_EQ(cat->getPage(2)->getRotate(), 90);
    EXPECT_EQ(cat->getPageRef(1)->num, cat->getPageRef(2)->num);
}

// A tree that names a subtree twice at each of many levels is read within
// bounds: up to the root's /Count, never past max(table size, the floor); a
// /Count the bounded walk cannot reach makes the tree damaged.
TEST(PDFDoc, SubtreeNamedManyTimesStaysBounded) {
    const struct {
        int levels;
        long long count;
        int pages;  // -1: the walk ends at the floor, and the file is refused
    } cases[] = {{3, 8, 8}, {3, 5, 5}, {3, 1, 1}, {40, 3, 3}, {40, 1LL << 40, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, /Count " + std::to_string(c.count));
        MemDoc d(shared_tree::doubling_pdf(c.levels, c.count));
        if (c.pages < 0) {
            EXPECT_FALSE(d.doc->isOk());
            continue;
        }
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.doc->getCatalog()->getNumPages(), c.pages);
    }
}

TEST(PDFDoc, InstalledDocumentsOpenWithQpdfPageCounts) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
    folio_test::TempDir tmp;
    std::vector<std::string> files;
    std::vector<std::string> dirs = {"/usr/share/doc"};
    // Walk /usr/share/doc for PDF files (compressed ones are unpacked).
    for (size_t i = 0; i < dirs.size() && files.size() < 40; ++i) {
        DIR* dir = opendir(dirs[i].c_str());
        if (!dir) continue;
        while (dirent* ent = readdir(dir)) {
            std::string name = ent->d_name;
            if (name == "." || name == "..") continue;
            std::string full = dirs[i] + "/" + name;
            struct stat st;
            if (stat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                dirs.push_back(full);
            } else if (st.st_size < (32 << 20) && name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) {
                files.push_back(full);
            } else if (st.st_size < (16 << 20) && name.size() > 7 && name.compare(name.size() - 7, 7, ".pdf.gz") == 0) {
                std::string out = tmp.file(std::to_string(files.size()) + "_" + name.substr(0, name.size() - 3));
                auto r = folio_test::run({"sh", "-c", "gzip -dc '" + full + "' > '" + out + "'"});
                if (r.exit_code == 0) files.push_back(out);
            }
        }
        closedir(dir);
    }
    if (files.empty()) GTEST_SKIP() << "no PDF under /usr/share/doc";
    int opened = 0, derived = 0;
    for (const auto& f : files) {
        int want = folio_test::qpdf_npages(f);
        if (want < 0) continue;
        SCOPED_TRACE(f);
        PDFDoc doc(new GString(f.c_str()));
        ASSERT_TRUE(doc.isOk()) << doc.getErrorCode();
        EXPECT_EQ(doc.getNumPages(), want);
        ++opened;
        // Derived variants of the smaller ones: object streams, a classic
        // table, AES and RC4 encryption.
        struct stat st;
        if (stat(f.c_str(), &st) != 0 || st.st_size > (1 << 20) || derived >= 24) continue;
        const std::vector<std::vector<std::string>> variants = {
            {"--object-streams=generate"},
            {"--object-streams=disable"},
            {"--encrypt", "du", "do", "128", "--use-aes=y", "--"},
            {"--allow-weak-crypto", "--object-streams=generate", "--encrypt", "du", "do", "128", "--use-aes=n", "--"},
        };
        for (size_t v = 0; v < variants.size(); ++v) {
            std::string out = tmp.file("variant" + std::to_string(derived++) + ".pdf");
            std::vector<std::string> argv = {"qpdf"};
            argv.insert(argv.end(), variants[v].begin(), variants[v].end());
            argv.push_back(f);
            argv.push_back(out);
            auto r = folio_test::run(argv);
            if (r.exit_code != 0 && r.exit_code != 3) continue;  // 3: written with warnings
            SCOPED_TRACE(argv[1]);
            GString pw("du");
            PDFDoc vdoc(new GString(out.c_str()), nullptr, v >= 2 ? &pw : nullptr);
            ASSERT_TRUE(vdoc.isOk()) << vdoc.getErrorCode();
            EXPECT_EQ(vdoc.getNumPages(), want);
        }
    }
    EXPECT_GT(opened, 0);
}

TEST(PDFDoc, TruncatedAndBitFlippedCopiesNeitherCrashNorHang) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.path);
        std::string bytes = folio_test::read_file(fixture(f.path));
        ASSERT_FALSE(bytes.empty());
        std::vector<std::string> variants;
        for (size_t cut : {bytes.size() / 5, bytes.size() / 2, bytes.size() - 30, bytes.size() - 1}) {
            variants.push_back(bytes.substr(0, cut));
        }
        for (int v = 0; v < 24; ++v) {
            std::string flipped = bytes;
            int flips = 1 + v % 8;
            for (int k = 0; k < flips; ++k) {
                size_t at = next() % flipped.size();
                flipped[at] = static_cast<char>(flipped[at] ^ (1u << (next() % 8)));
            }
            variants.push_back(flipped);
        }
        for (const auto& bad : variants) {
            MemDoc d(bad, nullptr, f.password);
            fetch_everything(d.doc.get(), 1 << 20);
        }
    }
}

TEST(PDFDoc, EncryptedFilesWithObjectStreamsAreRebuiltWhenStartxrefIsWrong) {
    const Fixture files[] = {
        {"filelayer/crypt/aes128_objstm.pdf", "useraes"},
        {"filelayer/crypt/rc4_40_objstm.pdf", "user40"},
        {"filelayer/crypt/v4_rc4_objstm.pdf", "userv4"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        std::string bytes = folio_test::read_file(fixture(f.path));
        size_t at = bytes.rfind("startxref");
        ASSERT_NE(at, std::string::npos);
        size_t num = bytes.find_first_of("0123456789", at);
        bytes[num] = bytes[num] == '1' ? '2' : '1';  // points elsewhere now
        MemDoc d(bytes, nullptr, f.password);
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        EXPECT_TRUE(d.doc->getXRef()->wasReconstructed());
        EXPECT_EQ(d.doc->getNumPages(), 3);
        Object info;
        d.doc->getXRef()->getDocInfo(&info);
        ASSERT_TRUE(info.isDict());
        Object producer;
        info.dictLookup("Producer", &producer);
        ASSERT_TRUE(producer.isString());
        EXPECT_NE(producer.getString()->str().find("Ghostscript"), std::string::npos);
    }
}

TEST(PDFDoc, NamesAreTakenAsGivenWithoutCaseChangedRetries) {
    folio_test::TempDir tmp;
    folio_test::write_file(tmp.file("Mixed.pdf"), folio_test::read_file(fixture("pdf/gs_pages.pdf")));
    PDFDoc right(new GString(tmp.file("Mixed.pdf").c_str()));
    EXPECT_TRUE(right.isOk());
    PDFDoc lower(new GString(tmp.file("mixed.pdf").c_str()));
    EXPECT_EQ(lower.getErrorCode(), errOpenFile);
    PDFDoc upper(new GString(tmp.file("MIXED.PDF").c_str()));
    EXPECT_EQ(upper.getErrorCode(), errOpenFile);
}

namespace {

// Page k's content stream as decoded by the document.
std::string page_content(PDFDoc* doc, int k) {
    Ref* ref = doc->getCatalog()->getPageRef(k);
    if (!ref) return "";
    Object page, contents;
    doc->getXRef()->fetch(ref->num, ref->gen, &page);
    if (!page.isDict()) return "";
    page.dictLookup("Contents", &contents);
    return contents.isStream() ? fl_test::read_all(contents.getStream()) : "";
}

}  // namespace

// A clear file that holds an encryption dictionary no trailer names (left
// from an earlier encryption; its password test succeeds) is read as clear,
// also when the table is rebuilt: the trailers the rebuild finds decide.
// After a rebuild, a file one of whose trailers names /Encrypt is encrypted
// (qpdf, poppler and mutool read such files so too), and a trailer that
// names it is what makes the same dictionary the file's encryption.  The
// dictionary written after "%%EOF", in no section, is an object after the
// last "startxref" with nothing of a cross-reference section after it: a
// newer revision cut off among its objects, which fails the open as
// damaged.
TEST(PDFDoc, OnlyATrailerMakesAnEncryptionDictionaryTheFilesEncryption) {
    using stray_encryption::File;
    struct Case {
        std::string what;
        std::string bytes;
        bool rebuilt;
        bool encrypted;
    };
    std::vector<Case> cases, cut;
    for (const auto& [name, dict] : {std::pair<std::string, std::string>{"RC4", stray_encryption::kRc4},
                                     {"AES", stray_encryption::kAes}}) {
        auto file = [&dict = dict](File f) {
            f.dict = dict;
            return f.write();
        };
        File bad_start, row_misses, after, after_misses, stream_bad_start, stream_row_misses, named, named_bad_start;
        bad_start.bad_startxref = stream_bad_start.bad_startxref = named_bad_start.bad_startxref = true;
        row_misses.page_row_misses = after_misses.page_row_misses = stream_row_misses.page_row_misses = true;
        after.after_end = after_misses.after_end = true;
        after.bad_startxref = true;
        stream_bad_start.xref_stream = stream_row_misses.xref_stream = true;
        named.named = named_bad_start.named = true;
        const std::string plain = file(File{});
        const std::string old_named = file(named);
        cases.push_back({name + " unnamed, table reads", plain, false, false});
        cases.push_back({name + " unnamed, wrong startxref", file(bad_start), true, false});
        cases.push_back({name + " unnamed, page row misses", file(row_misses), true, false});
        cut.push_back({name + " unnamed after the end, wrong startxref", file(after), true, false});
        cut.push_back({name + " unnamed after the end, page row misses", file(after_misses), true, false});
        cases.push_back({name + " unnamed, stream table, wrong startxref", file(stream_bad_start), true, false});
        cases.push_back({name + " unnamed, stream table, page row misses", file(stream_row_misses), true, false});
        cases.push_back({name + " two trailers name none, wrong startxref",
                         stray_encryption::updated(plain, false, true), true, false});
        // The same dictionary named: the file is taken as encrypted.
        cases.push_back({name + " named, table reads", old_named, false, true});
        cases.push_back({name + " named, wrong startxref", file(named_bad_start), true, true});
        // An update whose trailer drops /Encrypt: the newest trailer rules
        // while the table reads; after a rebuild the older trailer's
        // /Encrypt still counts.
        cases.push_back({name + " older trailer names it", stray_encryption::updated(old_named, false, false), false,
                         false});
        cases.push_back({name + " older trailer names it, wrong startxref",
                         stray_encryption::updated(old_named, false, true), true, true});
        cases.push_back({name + " newer trailer names it, wrong startxref",
                         stray_encryption::updated(plain, true, true), true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemDoc d(c.bytes);
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        EXPECT_EQ(d.doc->getXRef()->wasReconstructed(), c.rebuilt);
        EXPECT_EQ(d.doc->getXRef()->isEncrypted(), c.encrypted);
        ASSERT_EQ(d.doc->getNumPages(), 2);
        for (int k = 1; k <= 2; ++k) {
            const bool clear = page_content(d.doc.get(), k).find("(Page " + std::to_string(k) + ") Tj") != std::string::npos;
            EXPECT_EQ(clear, !c.encrypted) << "page " << k;
        }
    }
    for (const Case& c : cut) {
        SCOPED_TRACE(c.what);
        MemDoc d(c.bytes);
        EXPECT_FALSE(d.doc->isOk());
        EXPECT_EQ(d.doc->getErrorCode(), errDamaged);
        ASSERT_FALSE(d.doc->getDiagnostics().empty());
        EXPECT_EQ(d.doc->getDiagnostics().front().text,
                  "the newest revision was cut off among its objects (the file is damaged)");
    }
}

// A /Kids member that is neither a reference nor a dictionary (a node cut
// short runs into whatever follows it) loses pages when its node gives
// fewer pages than its /Count: the file is refused.  A page or node such a
// node names again is not read again (it would stand in for the pages the
// damage lost).  A node whose /Count
// its pages meet, and a tree without such members, read as before.
TEST(PDFDoc, KidsThatAreNoReferencesLosePagesOnlyBelowTheNodesCount) {
    const struct {
        const char* name;
        const char* root;    // the root's /Kids and /Count
        const char* node;    // object 6, an intermediate node (when named)
        int pages;           // -1: refused
    } cases[] = {
        {"root cut into numbers", "/Kids [3 0 R 4 0 R 5 00 n 0000000015 00000 n] /Count 3", nullptr, -1},
        {"root with a name among its kids", "/Kids [3 0 R /Pg 4 0 R] /Count 3", nullptr, -1},
        {"root with null, /Count met", "/Kids [3 0 R 4 0 R 5 0 R null] /Count 3", nullptr, 3},
        {"root with a number, /Count met", "/Kids [3 0 R 4 0 R 5 0 R 7] /Count 3", nullptr, 3},
        {"root short of /Count without strays", "/Kids [3 0 R 4 0 R] /Count 3", nullptr, 2},
        {"node cut into numbers", "/Kids [3 0 R 6 0 R] /Count 3", "/Kids [4 0 R 5 0 n 12] /Count 2", -1},
        {"node with a stray, its /Count met", "/Kids [3 0 R 6 0 R] /Count 5", "/Kids [4 0 R 5 0 R 1] /Count 2", 3},
        {"node with strays naming a page again", "/Kids [3 0 R 6 0 R] /Count 3", "/Kids [4 0 R 5 R8 3 0 R] /Count 2",
         -1},
        {"root with strays naming a node again", "/Kids [6 0 R 4 0 R 5 1 R8 6 0 R] /Count 3", "/Kids [3 0 R] /Count 1",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objs = pages_doc(3);
        objs[2] = std::string("<< /Type /Pages ") + c.root + " >>";
        if (c.node) objs[6] = std::string("<< /Type /Pages /Parent 2 0 R ") + c.node + " >>";
        MemDoc d(classic_pdf(objs));
        if (c.pages < 0) {
            EXPECT_FALSE(d.doc->isOk());
            continue;
        }
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.doc->getNumPages(), c.pages);
    }
}

// A page dictionary read past tokens that are no key or value, or ended at
// a key that lost its value, is noted as
// not given whole (the document class then fails that page); a tree member
// so damaged that it reads as no page (a /Type that is no name, a token
// where a key belongs) is a lost page and the file is refused, and so is a
// whole dictionary of another kind among the kids.
TEST(PDFDoc, PagesReadPastStrayTokensAreNotedAndDamagedMembersAreLost) {
    const struct {
        const char* name;
        const char* page4;  // object 4, the second page
        bool loose;
        int pages;          // -1: refused
    } cases[] = {
        {"whole page", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Rotate 90 >>", false, 3},
        {"keywords true and null as values", "<< /Type /Page /Parent 2 0 R /Hid true /X null >>", false, 3},
        {"number where a key belongs", "<< /Type /Page 7 /Parent 2 0 R /MediaBox [0 0 200 300] >>", true, 3},
        {"contents 12 ; R", "<< /Type /Page /Parent 2 0 R /Contents 12 ; R >>", true, 3},
        {"keyword as a value", "<< /Type /Page /Parent 2 0 R /Rotate ] >>", true, 3},
        {"string that never closes", "<< /Type /Page /Parent 2 0 R /Res (x /MediaBox [0 0 200 300] >>", true, 3},
        {"type a number, no page entries", "<< /Type 2 /Title (x) >>", false, -1},
        {"string where a key belongs, typed catalog", "<< (x) /Type /Catalog >>", true, -1},
        {"whole catalog among the kids", "<< /Type /Catalog /Pages 2 0 R >>", false, -1},
        {"key before a string that breaks off", "<< /Type /Page /Parent 2 0 R /Cont9 <61)3 [9ents 12 0 R >>", true, 3},
        {"key right before >>", "<< /Type /Page /Parent 2 0 R /Resource>> /Contents 12 0 R >>", true, 3},
        {"type key before a lone >", "<< /Type4> /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objs = pages_doc(3);
        objs[4] = c.page4;
        MemDoc d(classic_pdf(objs));
        if (c.pages < 0) {
            EXPECT_FALSE(d.doc->isOk());
            continue;
        }
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.doc->getNumPages(), c.pages);
        EXPECT_EQ(d.doc->getXRef()->isLoose(4), c.loose);
    }
}

// A /Kids member that names a whole dictionary of another kind (a font, the
// catalog, the document information, an empty dictionary), in place of a
// page or besides the pages, in the root or in a node below it, directly or
// by reference: viewers show a blank page in its place and count it against
// /Count, so the file is refused rather than read with the pages after it
// moved to other numbers (before, it was left out and the rest opened).  A
// leaf that has what pages have is a page whatever its /Type.
TEST(PDFDoc, KidsNamingDictionariesOfOtherKindsLosePages) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const struct {
        const char* name;
        const char* root;   // the root's /Kids and /Count
        const char* node;   // object 6, an intermediate node (when named)
        std::string obj9;   // object 9
        int pages;          // -1: refused
    } cases[] = {
        {"font in place of page 2", "/Kids [3 0 R 9 0 R 5 0 R] /Count 3", nullptr, font, -1},
        {"font besides the pages, /Count met", "/Kids [3 0 R 4 0 R 9 0 R 5 0 R] /Count 3", nullptr, font, -1},
        {"font besides the pages, counted", "/Kids [3 0 R 4 0 R 9 0 R 5 0 R] /Count 4", nullptr, font, -1},
        {"font written in the kids", "/Kids [3 0 R << /Type /Font /Subtype /Type1 >> 5 0 R] /Count 3", nullptr, "",
         -1},
        {"catalog in place of page 3", "/Kids [3 0 R 4 0 R 1 0 R] /Count 3", nullptr, "", -1},
        {"information dictionary", "/Kids [3 0 R 9 0 R 5 0 R] /Count 3", nullptr, "<< /Title (t) /Author (a) >>", -1},
        {"empty dictionary", "/Kids [3 0 R 9 0 R 5 0 R] /Count 3", nullptr, "<< >>", -1},
        {"font in a node below the root", "/Kids [3 0 R 6 0 R] /Count 3", "/Kids [9 0 R 5 0 R] /Count 2", font, -1},
        {"leaf typed as a font with what pages have", "/Kids [3 0 R 9 0 R 5 0 R] /Count 3", nullptr,
         "<< /Type /Fnt /Parent 2 0 R /MediaBox [0 0 200 300] >>", 3},
        {"pages only", "/Kids [3 0 R 4 0 R 5 0 R] /Count 3", nullptr, font, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objs = pages_doc(3);
        objs[2] = std::string("<< /Type /Pages ") + c.root + " >>";
        if (c.node) objs[6] = std::string("<< /Type /Pages /Parent 2 0 R ") + c.node + " >>";
        if (!c.obj9.empty()) objs[9] = c.obj9;
        MemDoc d(classic_pdf(objs));
        if (c.pages < 0) {
            EXPECT_FALSE(d.doc->isOk());
            EXPECT_EQ(d.doc->getErrorCode(), errDamaged);
            continue;
        }
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.doc->getNumPages(), c.pages);
    }
}

// An object whose dictionary, past stray tokens (content operators, table
// rows), runs into the keys of what follows it: a dictionary where a key
// belongs is one stray token, never keys of the dictionary around it,
// and a dictionary so read that does not close right before its "endobj"
// is not read at all (before, the encoding below came out holding the
// trailer's /Size and /Root).  A stray token with the dictionary closing at
// its "endobj" keeps the object's own keys.
TEST(PDFDoc, DictionariesReadPastStrayTokensNeverTakeTheKeysOfWhatFollows) {
    const std::string rows = " J T* (ab) Tj T* [0000000000 65535 f 0000000015 00000 n trailer ";
    const struct {
        const char* name;
        std::string obj9;
        const char* keys;  // nullptr: no dictionary
    } cases[] = {
        {"trailer's keys, endobj after them",
         "<< /Type /Encoding /Differences [1 /a]" + rows + "<< /Size 9 /Root 1 0 R >>", nullptr},
        {"trailer's keys, startxref after them",
         "<< /Type /Encoding /Differences [1 /a]" + rows + "<< /Size 9 /Root 1 0 R >>\nstartxref\n99\n%%EOF", nullptr},
        {"a dictionary where a key belongs, then the close", "<< /Type /Encoding junk << /Size 9 >> >>", "Type"},
        {"a stray token, the object's own keys after it", "<< /Type /Font junk /Subtype /Type1 >>", "Type Subtype"},
        {"whole", "<< /Type /Font /Subtype /Type1 >>", "Type Subtype"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objs = pages_doc(3);
        objs[9] = c.obj9;
        MemDoc d(classic_pdf(objs));
        ASSERT_TRUE(d.doc->isOk());
        Object o;
        d.doc->getXRef()->fetch(9, 0, &o);
        if (!c.keys) {
            EXPECT_FALSE(o.isDict());
            continue;
        }
        ASSERT_TRUE(o.isDict());
        std::string keys;
        for (int i = 0; i < o.getDict()->getLength(); ++i)
            keys += std::string(keys.empty() ? "" : " ") + o.getDict()->getKey(i);
        EXPECT_EQ(keys, c.keys);
    }
}
