// Document information: keys, user keys, Producer, dates.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/out.h"
#include "platform/platform.h"
#include "writer_test_util.h"

using writer_test::add_pages;
using writer_test::build;
using writer_test::number_after;
using writer_test::parse;

namespace {

int g_offset_minutes = 60;

// Builds a fixed local time and takes only its UTC offset from g_offset_minutes, since a plain
// function pointer handed to the platform carries no context of its own. The struct is zeroed
// first, so fields left unset read as zero.
void fixed_time(PlatTime* t) {
    *t = PlatTime{};
    t->year = 2026; t->month = 12; t->day = 14;
    t->hour = 15; t->minute = 30; t->second = 0;
    t->utc_offset_minutes = g_offset_minutes;
}

struct FixedClock {
    // The offset is stored before the source is installed, so the first call already sees it. The
    // destructor clears the source again. Because the offset lives in one global, only one
    // FixedClock should be alive at a time.
    explicit FixedClock(int offset) { g_offset_minutes = offset; plat_set_time_source(fixed_time); }
    ~FixedClock() { plat_set_time_source(nullptr); }
};

// Parse failure is reported without stopping the test. The Info object is found by the object
// number that follows "/Info " in the trailer.
std::string info_of(const std::string& pdf) {
    auto p = parse(pdf);
    EXPECT_TRUE(p.ok) << p.error;
    return p.obj(number_after(p.trailer, "/Info "));
}

// One page is added after the setter runs, so the built document is complete.
std::string info_after(const std::function<void(DocContext*)>& set) {
    return info_of(build([&](DocContext* ctx) {
        set(ctx);
        add_pages(ctx, 1);
    }));
}

TEST(Info, SetKeys) {
    struct Case {
        const char* key;
        const char* value;
        const char* written;  // null: nothing of it written
    };
    // Standard keys are written with a trailing space; user keys end in "\r". Names with a space,
    // slash, bracket, percent sign or tab are refused, as are empty keys and empty values.
    // Producer and both dates are refused through info_set. Escaping puts a backslash before each
    // parenthesis and each backslash, so "A (b) c\" becomes "A \(b\) c\\".
    const Case cases[] = {
        {"Title", "A (b) c\\", "/Title (A \\(b\\) c\\\\) "},
        {"Subject", "S", "/Subject (S) "},
        {"Author", "Au", "/Author (Au) "},
        {"Keywords", "k1 k2", "/Keywords (k1 k2) "},
        {"Creator", "Cr", "/Creator (Cr) "},
        {"Company", "ACME", "/Company (ACME)\r"},
        {"Trapped", "True", "/Trapped /True\r"},
        {"My Key", "v", nullptr},
        {"A/B", "v", nullptr},
        {"Br[ack", "v", nullptr},
        {"Pct%", "v", nullptr},
        {"Tab\tKey", "v", nullptr},
        {"Title", "", nullptr},
        {"", "v", nullptr},
        {"Producer", "Mine", nullptr},
        {"CreationDate", "D:19990101", nullptr},
        {"ModDate", "D:19990101", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        std::string info = info_after([&](DocContext* ctx) { info_set(ctx, c.key, c.value); });
        if (c.written) {
            EXPECT_NE(info.find(c.written), std::string::npos) << info;
        } else {
            // An empty value would be found at position 0, so a byte that appears nowhere is
            // searched for instead.
            EXPECT_EQ(info.find(c.value[0] ? c.value : "\x01"), std::string::npos) << info;
            EXPECT_EQ(info.find("\r"), std::string::npos) << info;  // no user key
        }
    }
}

// Each call has one null argument, counting a null context. None of them may store or write a
// Title.
TEST(Info, NullArgumentsAreRefused) {
    std::string info = info_after([](DocContext* ctx) {
        info_set(ctx, nullptr, "x");
        info_set(ctx, "Title", nullptr);
        info_set(nullptr, "Title", "x");
    });
    EXPECT_EQ(info.find("/Title"), std::string::npos);
}

TEST(Info, LaterValueReplacesEarlierAndUserKeysComeNewestFirst) {
    std::string info = info_after([](DocContext* ctx) {
        info_set(ctx, "Title", "old");
        info_set(ctx, "Title", "new");
        info_set(ctx, "A", "1");
        info_set(ctx, "B", "2");
    });
    EXPECT_EQ(info.find("(old)"), std::string::npos);
    EXPECT_NE(info.find("/Title (new) "), std::string::npos);
    size_t a = info.find("/A (1)"), b = info.find("/B (2)");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // B was set last and is written first.
    EXPECT_LT(b, a);
}

TEST(Info, EntryOrderAndDefaultProducer) {
    FixedClock clock(60);
    std::string info = info_after([](DocContext* ctx) {
        info_set(ctx, "Author", "au");
        info_set(ctx, "Keywords", "kw");
        info_set(ctx, "Title", "ti");
    });
    // The entries are written as Keywords, Title, Author, which is not the order they were set in.
    // The default Producer and both clock dates follow. An offset of 60 minutes is written as
    // +01'00'.
    EXPECT_NE(info.find(" <</Keywords (kw) /Title (ti) /Author (au) /Producer (folio PDF engine 1.0) "
                        "/CreationDate (D:20261214153000+01'00')/ModDate (D:20261214153000+01'00') >> endobj"),
              std::string::npos)
        << info;
    EXPECT_LE(std::string("folio PDF engine 1.0").size(), 23u);
}

TEST(Info, ProducerFieldIsWrittenWhenSet) {
    // The field is set directly because info_set refuses Producer. It replaces the default text.
    std::string info = info_after([](DocContext* ctx) { ctx->info.producer = util_strdup(ctx, "Other"); });
    EXPECT_NE(info.find("/Producer (Other) "), std::string::npos);
    EXPECT_EQ(info.find("folio PDF engine"), std::string::npos);
}

TEST(Info, DatesCarryTheLocalOffset) {
    // The sign comes first, then hours and minutes of the absolute offset: -210 gives 3 hours 30
    // minutes, written -03'30'.
    const struct { int offset; const char* zone; } cases[] = {
        {60, "+01'00'"}, {-480, "-08'00'"}, {0, "+00'00'"}, {330, "+05'30'"}, {-210, "-03'30'"},
    };
    for (const auto& c : cases) {
        FixedClock clock(c.offset);
        std::string info = info_after([](DocContext*) {});
        std::string date = std::string("(D:20261214153000") + c.zone + ")";
        EXPECT_NE(info.find("/CreationDate " + date), std::string::npos) << info;
        EXPECT_NE(info.find("/ModDate " + date + " "), std::string::npos) << info;
    }
}

TEST(Info, DatesByMode) {
    FixedClock clock(60);
    const std::string now = "(D:20261214153000+01'00')";
    // NEW keeps the preset creation date. MERGE_OUTPUT writes the current time in its place.
    // SOURCE writes neither date.
    const struct { int mode; const char* creation; bool mod; } cases[] = {
        {JOB_MODE_NEW, "/CreationDate (D:19991231)", true},
        {JOB_MODE_MERGE_OUTPUT, nullptr, true},
        {JOB_MODE_SOURCE, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        DocContext* ctx = doc_new();
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        ctx->mode = c.mode;
        ctx->info.creation_date = util_strdup(ctx, "D:19991231");
        size_t n = 0;
        // This first take drains what opening wrote, so the second take holds only the Info
        // object.
        out_take_buffer(ctx, &n);
        info_write(ctx);
        const uint8_t* b = out_take_buffer(ctx, &n);
        std::string s(reinterpret_cast<const char*>(b), n);
        if (c.creation) {
            EXPECT_NE(s.find(c.creation), std::string::npos) << s;
        } else if (c.mod) {
            EXPECT_NE(s.find("/CreationDate " + now), std::string::npos) << s;
        } else {
            EXPECT_EQ(s.find("Date"), std::string::npos) << s;
        }
        EXPECT_EQ(s.find("/ModDate " + now) != std::string::npos, c.mod) << s;
        EXPECT_EQ(s.substr(s.size() - 7), "endobj ");
        ctx->mode = JOB_MODE_SOURCE;
        doc_close(ctx);
        doc_delete(ctx);
    }
}

TEST(Info, Utf16TitleKeepsItsBytes) {
    // With the FE FF mark the value keeps its NUL bytes and ends at the double NUL. Only "(" gets
    // a backslash, so the expected text is 19 bytes.
    static const char title[] = "\xFE\xFF\0T\0(\x20\xAC\0\0";
    std::string info = info_after([](DocContext* ctx) { info_set(ctx, "Title", title); });
    EXPECT_NE(info.find(std::string("/Title (\xFE\xFF\0T\0\\(\x20\xAC) ", 19)), std::string::npos) << info;
}

}  // namespace
