// Data sources: chunking of file and memory sources, the copy routines
// (unchanged, deflated, RC4-encrypted, ASCIIHex) and unreadable files.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "engine/core/crypt.h"
#include "engine/core/datasource.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/param.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

// Wraps a document whose output stays in memory, since no file is given to doc_open_file. The
// compress parameter is set before opening, and the bytes written on opening are taken off, so
// each take() in a test returns only what that test wrote.
struct Doc {
    DocContext* d;
    explicit Doc(int compress = 6) : d(doc_new()) {
        param_set_value(d, "compress", float(compress));
        doc_open_file(d, nullptr);
        take();   // drop the header
    }
    ~Doc() {
        doc_set_scope(d, DOC_SCOPE_ERROR);
        doc_close(d);
        doc_delete(d);
    }
    // Returns the bytes written since the last take; the constructor relies on this to drop the
    // header.
    std::string take() {
        size_t n = 0;
        const uint8_t* b = out_take_buffer(d, &n);
        return std::string(reinterpret_cast<const char*>(b), n);
    }
};

// Byte i is (131*i + 7) mod 256, so the data starts 0x07, 0x8A, 0x0D (131+7=138,
// 262+7=269-256=13). These are the "078A0D" digits the hex cases expect.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) & 0xFF);
    return s;
}

// Records 'available' after each successful fill until fill returns 0, then terminates. A source
// whose first fill fails, such as a missing file or a start past the end, gives an empty vector.
std::vector<uint32_t> chunks(DocContext* d, DataSource* src) {
    std::vector<uint32_t> sizes;
    src->init(d, src);
    while (src->fill(d, src)) sizes.push_back(src->available);
    src->terminate(d, src);
    return sizes;
}

TEST(DataSource, FileChunksRespectStartAndLimit) {
    TempDir dir;
    std::string path = dir.file("data.bin");
    folio_test::write_file(path, pattern(3000));
    Doc doc;
    // The limit is a byte count from start, not an end offset, and 0 means up to the end of the
    // file. For example, 100+2500 reads 2500 bytes in 1024-byte chunks (1024, 1024, 452), and 0+0
    // reads all 3000 bytes (1024, 1024, 952).
    struct Case {
        int64_t start, limit;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {100, 2500, {1024, 1024, 452}},
        {0, 0, {1024, 1024, 952}},
        {2990, 0, {10}},
        {0, 1024, {1024}},
        {2000, 2500, {1000}},   // the file is shorter than the limit
        {5000, 0, {}},          // starting beyond the end
    };
    for (const Case& c : cases) {
        DataSource src;
        src_file_setup(&src, path.c_str(), c.start, c.limit);
        EXPECT_EQ(chunks(doc.d, &src), c.sizes) << c.start << "+" << c.limit;
    }
    const std::string absent = dir.file("none.bin");
    DataSource missing;
    src_file_setup(&missing, absent.c_str(), 0, 0);
    EXPECT_TRUE(chunks(doc.d, &missing).empty());
}

// A memory source hands over the whole buffer in one fill, even above the 1024 bytes of a file
// chunk. A fill after terminate returns 0.
TEST(DataSource, MemoryDeliversOneChunk) {
    Doc doc;
    std::string data = pattern(5000);
    DataSource src;
    src_memory_setup(&src, data.data(), data.size());
    EXPECT_EQ(chunks(doc.d, &src), std::vector<uint32_t>{5000});
    EXPECT_EQ(src.fill(doc.d, &src), 0);
}

TEST(DataSource, CopiesUnchangedAndDeflated) {
    std::string data = pattern(4000);
    {
        Doc doc;
        DataSource src;
        src_memory_setup(&src, data.data(), data.size());
        src_copy(doc.d, &src);
        EXPECT_EQ(doc.take(), data);
    }
    {
        Doc doc(0);   // level 0: the stream copy writes the bytes unchanged
        DataSource src;
        src_memory_setup(&src, data.data(), data.size());
        src_copy_stream(doc.d, &src, 1, 0);
        EXPECT_EQ(doc.take(), data);
    }
    {
        // At level 9 the stream copy writes a zlib stream, which uncompress must turn back into
        // exactly the input. The buffer has 16 spare bytes so that a longer result would show up
        // as a mismatch rather than a failure.
        Doc doc(9);
        DataSource src;
        src_memory_setup(&src, data.data(), data.size());
        src_copy_stream(doc.d, &src, 1, 0);
        std::string z = doc.take();
        std::vector<uint8_t> back(data.size() + 16);
        uLongf n = back.size();
        ASSERT_EQ(uncompress(back.data(), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), n), data);
    }
}

TEST(DataSource, HexText) {
    struct Case {
        size_t n;
        std::string expect;
    } cases[] = {
        {0, "> "},
        {3, "078A0D> "},
        {40, ""},   // filled below: 64 digits, CR, 16 digits
        {32, ""},   // exactly 64 digits end in a CR
    };
    // The expected text is two uppercase digits per byte, a CR after each 64 digits, then "> ".
    // With n=40, 80 digits split as 64, CR, 16. With n=32, substr(64) is empty, so the CR comes
    // just before the marker.
    for (Case& c : cases) {
        std::string data = pattern(c.n);
        if (c.expect.empty()) {
            static const char h[] = "0123456789ABCDEF";
            std::string digits;
            for (unsigned char b : data) digits += std::string{h[b >> 4], h[b & 15]};
            c.expect = digits.substr(0, 64) + "\r" + digits.substr(64) + "> ";
        }
        Doc doc;
        DataSource src;
        src_memory_setup(&src, data.data(), data.size());
        src_write_hex(doc.d, &src, 1, 0);
        EXPECT_EQ(doc.take(), c.expect) << c.n;
    }
}

// With encryption on, the encrypted copy and the hex text decrypt back with
// the key of their object.
TEST(DataSource, EncryptedCopiesDecryptWithTheObjectKey) {
    TempDir dir;
    std::string path = dir.file("big.bin");
    std::string data = pattern(2500);
    folio_test::write_file(path, data);
    // Pass 0 writes an encrypted copy and pass 1 writes hex text, both as object 7, generation 0.
    // The bytes written on opening are discarded before either pass.
    for (int kind = 0; kind < 2; ++kind) {
        DocContext* d = doc_new();
        ASSERT_EQ(crypt_enable(d, 1, -1, 16, "o", "u"), 1);
        doc_open_file(d, nullptr);
        size_t n = 0;
        out_take_buffer(d, &n);
        DataSource src;
        src_file_setup(&src, path.c_str(), 0, 0);
        if (kind == 0) src_copy_encrypted(d, &src, 7, 0);
        else src_write_hex(d, &src, 7, 0);
        const uint8_t* b = out_take_buffer(d, &n);
        std::string got(reinterpret_cast<const char*>(b), n);
        // Loading the key of object 7, generation 0 and running the same cipher over the output
        // restores the plain bytes in place. For the hex pass, that is the hex text itself.
        crypt_load_object_key(d, 7, 0);
        crypt_object_data(d, reinterpret_cast<const uint8_t*>(got.data()), got.size(),
                          reinterpret_cast<uint8_t*>(got.data()));
        if (kind == 0) {
            EXPECT_EQ(got, data);
        } else {
            EXPECT_EQ(got.substr(0, 4), "078A");
            EXPECT_EQ(got.substr(got.size() - 2), "> ");
            // 2500 bytes give 5000 digits, 5000/64 = 78 CRs (integer division), and 2 for "> ", so
            // the total is 5080.
            EXPECT_EQ(got.size(), 2500u * 2 + 2500 * 2 / 64 + 2);
        }
        doc_set_scope(d, DOC_SCOPE_ERROR);
        doc_close(d);
        doc_delete(d);
    }
}

}  // namespace
